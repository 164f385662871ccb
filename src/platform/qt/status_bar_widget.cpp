#include "platform/qt/status_bar_widget.h"

#include <algorithm>

#include "platform/qt/qt_text.h"

namespace platform::window {
namespace {

constexpr int kTextPadding = 10;
// Room for the longest short message a run writes there.
constexpr int kStretchMinimum = 100;

}  // namespace

void StatusBarWidget::setParts(const std::vector<int>& widths, const std::vector<std::string>& texts) {
  if (labels_.size() != widths.size()) {
    for (QLabel* label : labels_) delete label;
    labels_.clear();
    for (std::size_t i = 0; i < widths.size(); ++i) {
      auto* label = new QLabel(this);
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label->show();
      labels_.push_back(label);
    }
  }
  widths_ = widths;
  for (std::size_t i = 0; i < labels_.size() && i < texts.size(); ++i) labels_[i]->setText(toQt(texts[i]));
  layOut();
}

void StatusBarWidget::layOut() {
  int fixed = 0;
  for (const int w : widths_) fixed += std::max(w, 0);
  int x = 0;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    int w = widths_[i];
    if (w < 0) {
      // The stretching part takes the rest, and never less than its text
      // needs: the parts after it give way at the bar's right edge instead.
      const int needed = labels_[i]->fontMetrics().horizontalAdvance(labels_[i]->text()) + kTextPadding;
      w = std::max({width() - fixed, needed, kStretchMinimum});
    }
    labels_[i]->setGeometry(x, 0, std::min(w, std::max(0, width() - x)), height());
    x += w;
  }
}

}  // namespace platform::window
