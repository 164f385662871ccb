#include "ui/chrome.h"

#include "ui/slide.h"

namespace ui {

using window::Event;
using window::Look;

Chrome::Chrome(window::Ui& ui, app::RunControl& runs, app::CompanyTable& companies, results::Results& results,
               const net::Site& site, app::ChromeControls controls, StatusStrip& strip)
    : Usage(ui, controls.window),
      ui_(ui),
      runs_(runs),
      companies_(companies),
      results_(results),
      site_(site),
      controls_(controls),
      strip_(strip) {
  const app::ChromeControls& c = controls_;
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
  ui.on(c.window, Event::CloseAsked, [this] { closeMain(); });
  ui.on(c.按钮_使用说明, Event::Click, [this] { Usage.open(); });
  ui.on(companies_.handle(), Event::DoubleClick, [this] { openCompanyPage(); });
}

void Chrome::slideInMain() {
  slideIn(ui_, controls_.window);
  ui_.setVisible(controls_.标签3, false);
}

void Chrome::closeMain() {
  // The slides below keep events flowing; a second press must not close twice.
  if (closing_) return;
  closing_ = true;
  // The run stops before the question, so that what an export writes is the
  // grid as it stands from the stop on; 取消 leaves the harvest there, stopped.
  runs_.stopRun();
  results_.awaitExports();
  // The question keeps events flowing: a press meanwhile is the one above.
  // With the grids alone no rebuild and no write of a late worker comes
  // between the question and the file.
  bool discard = false;
  if (!runs_.withGridsAlone([this, &discard] { discard = results_.askToDiscard(); })) discard = results_.askToDiscard();
  if (!discard) {
    closing_ = false;
    return;
  }
  window::Ui& ui = ui_;
  ui.setVisible(controls_.标签3, true);
  ui.raise(controls_.标签3);
  companies_.clearRows();
  Usage.slideAway();
  ui.setVisible(controls_.标签3, true);
  slideOut(ui, controls_.window);
  strip_.destroy();
  runs_.requestStop();
  ui.destroy(controls_.window);
}

void Chrome::openCompanyPage() {
  const int row = companies_.selectedRow();
  if (row < 0) return;
  const std::string address = net::contactPageAddress(site_, companies_.cellText(row, 1));
  if (!address.empty()) ui_.openUrl(address);
}

}  // namespace ui
