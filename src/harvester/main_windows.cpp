// Program entry on Windows: the Win32 shell renders the window layer;
// everything else is the toolkit-neutral core.

#include <cstdio>
#include <cstdlib>

#include "harvester/harvester.h"
#include "platform/win32/win32_shell.h"
#include "platform/window/ui.h"

int main() {
  platform::window::Win32Shell shell;
  platform::window::Ui ui(shell, shell);
  shell.attach(ui);

  harvester::Harvester harvester(
      ui, {.searchHost = HARVESTER_SEARCH_HOST, .shopDomain = HARVESTER_SHOP_DOMAIN, .proxy = HARVESTER_SITE_PROXY}, {},
      journal::defaultFolder());
  harvester.start();
  const int result = shell.run();
  // Workers and fetches nobody joins may still run: the process ends at once,
  // as closing the main window ends it, without destroying what they use.
  std::fflush(nullptr);
  std::_Exit(result);
}
