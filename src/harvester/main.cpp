// Program entry: the Qt shell renders the window layer; everything else is
// the toolkit-neutral core.

#include <QApplication>

#include "harvester/harvester.h"
#include "platform/process.h"
#include "platform/qt/qt_shell.h"
#include "platform/window/ui.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  platform::window::installChineseTranslations(application);
  platform::window::QtShell shell;
  platform::window::Ui ui(shell, shell);
  shell.attach(ui);

  harvester::Harvester harvester(
      ui, {.searchHost = HARVESTER_SEARCH_HOST, .shopDomain = HARVESTER_SHOP_DOMAIN, .proxy = HARVESTER_SITE_PROXY}, {},
      journal::defaultFolder());
  harvester.start();
  // Workers and fetches nobody joins may still run: the process ends at once,
  // as closing the main window ends it, without destroying what they use.
  platform::endProcess(QApplication::exec());
}
