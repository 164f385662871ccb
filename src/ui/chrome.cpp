#include "ui/chrome.h"

#include "ui/slide.h"

namespace ui {

using window::Event;
using window::Look;

Chrome::Chrome(app::RunContext context, ChromeControls controls, StatusStrip& strip)
    : Usage(context.Ui, controls.window), context_(context), controls_(controls), strip_(strip) {
  window::Ui& ui = context_.Ui;
  const ChromeControls& c = controls_;
  ui.setLook(c.标签5, Look::TitleBar);
  ui.setLook(c.标签8, Look::TitleBar);
  ui.setLook(c.标签6, Look::TitleButton);
  ui.setLook(c.标签7, Look::CloseButton);
  ui.setLook(c.标签3, Look::Cover);
  for (const window::Handle drag : {c.标签5, c.图片框1}) {
    ui.on(drag, Event::LeftPress, [&ui, w = c.window] { ui.beginSystemMove(w); });
  }
  ui.on(c.标签6, Event::LeftPress, [&ui, w = c.window] { ui.minimize(w); });
  ui.on(c.标签7, Event::LeftPress, [this] { closeMain(); });
  ui.on(c.按钮_使用说明, Event::Click, [this] { Usage.open(); });
  ui.on(context_.Companies.handle(), Event::DoubleClick, [this] { openCompanyPage(); });
}

void Chrome::slideInMain() {
  slideIn(context_.Ui, controls_.window);
  context_.Ui.setVisible(controls_.标签3, false);
}

void Chrome::closeMain() {
  // The slides below keep events flowing; a second press must not close twice.
  if (closing_) return;
  closing_ = true;
  window::Ui& ui = context_.Ui;
  context_.Runs.stopRun();
  ui.setVisible(controls_.标签3, true);
  ui.raise(controls_.标签3);
  context_.Companies.clearRows();
  Usage.slideAway();
  ui.setVisible(controls_.标签3, true);
  slideOut(ui, controls_.window);
  strip_.destroy();
  context_.Runs.requestStop();
  ui.destroy(controls_.window);
}

void Chrome::openCompanyPage() {
  const int row = context_.Companies.selectedRow();
  if (row < 0) return;
  const std::string address = net::contactPageAddress(context_.Site, context_.Companies.cellText(row, 1));
  if (!address.empty()) context_.Ui.openUrl(address);
}

}  // namespace ui
