/*
 * Keeps one sunken label per status part and rebuilds the labels only when the number of parts
 * changes. It places them left to right by widths that statusPartWidths works out from each
 * label's text width, again on every resize.
 */
#include "platform/qt/status_bar_widget.h"

#include <algorithm>

#include "platform/qt/qt_text.h"
#include "platform/window/rendering.h"

namespace platform::window {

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
  const std::vector<int> taken = statusPartWidths(widths_, width(), [this](std::size_t part) {
    return labels_[part]->fontMetrics().horizontalAdvance(labels_[part]->text());
  });
  int x = 0;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    // Each label starts at the running offset and is cut to the space left; in a bar 300 wide,
    // parts taking 200 and 150 give the second one 100 pixels.
    labels_[i]->setGeometry(x, 0, std::min(taken[i], std::max(0, width() - x)), height());
    x += taken[i];
  }
}

}  // namespace platform::window
