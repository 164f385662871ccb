// Program entry on Windows: the Win32 shell renders the window layer;
// everything else is the toolkit-neutral core.

#include "harvester/harvester.h"
#include "platform/process.h"
#include "platform/win32/win32_shell.h"
#include "platform/window/ui.h"

int main(int argc, char** argv) {
  if (const std::optional<int> ended = platform::endAsked(argc, argv)) return *ended;
  platform::window::Win32Shell shell;
  platform::window::Ui ui(shell, shell);
  shell.attach(ui);

  harvester::Harvester harvester(
      ui, {.searchHost = HARVESTER_SEARCH_HOST, .shopDomain = HARVESTER_SHOP_DOMAIN, .proxy = HARVESTER_SITE_PROXY}, {},
      journal::defaultFolder());
  harvester.start();
  // Workers and fetches nobody joins may still run: the process ends at once,
  // as closing the main window ends it, without destroying what they use.
  platform::endProcess(shell.run());
}
