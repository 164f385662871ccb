/*
 * Builds the fixed help window next to the main window and slides it in, and on close slides it
 * out and destroys it. open brings an existing window to the front instead of building a second
 * one. During each slide the full-size cover label 标签4 is the only control showing, and the other
 * controls appear once the slide-in ends. close and slideAway both go through window(), so a
 * window already destroyed is left alone.
 */
#include "ui/usage_window.h"

#include "platform/codepage.h"
#include "ui/slide.h"

namespace ui {

using window::Event;
using window::Kind;
using window::Look;

std::string usageText() {
  return "线程: 默认15（建议不超过100+）\r\n"
         "超时: 连接超时时间（默认10秒,留空为90秒）\r\n"
         "默认工作顺序:（可通过勾选[同时采集(慢)]来同时采集信息）\r\n"
         "1.先单独采集公司ID、公司名称\r\n"
         "2.完成公司ID采集后采集公司信息\r\n"
         "多任务: 添加任务前填写好关键词并设置好其它要求\r\n"
         "多任务: 进行时不可调整采集要求,否则出现交叉采集\r\n"
         "过滤: 填入文本,过滤包含过滤字公司名称 多词以\"-\"减号隔开\r\n"
         "采集不到数据原因: 网站搜索引擎超负载无响应、繁忙、维护\r\n"
         "解决方案: 更换时间段使用，或等待服务器“√”\r\n"
         "****蓬丘客****"_gbk;
}

UsageWindow::UsageWindow(window::Ui& ui, window::Handle mainWindow) : ui_(ui), main_(mainWindow) {}

// window_ can still name a window that has since been destroyed, so it counts only while the
// window exists.
window::Handle UsageWindow::window() const { return ui_.exists(window_) ? window_ : 0; }

void UsageWindow::open() {
  if (const window::Handle open = window()) {
    ui_.raise(open);
    return;
  }
  const window::Size screen = ui_.screenSize();
  const window::Rect main = ui_.rect(main_);
  // Level with the middle of the main window.
  const window::Handle w =
      ui_.createWindow("使用说明"_gbk, {screen.width, main.y + (main.height - 268) / 2, 419, 268}, "导出"_gbk, main_);
  window_ = w;
  // Reset for the new window so that its close button works.
  closing_ = false;
  auto add = [&](Kind kind, const char* name, window::Rect rect, const std::string& text = {}) {
    return ui_.add(kind, w, platform::utf8ToGbk(name), rect, text);
  };
  const window::Handle 标签5 = add(Kind::Label, "标签5", {-4, 0, 423, 34}, "瀚岭商谷采集助手使用说明"_gbk);
  const window::Handle 标签2 = add(Kind::Label, "标签2", {38, 0, 69, 34});
  const window::Handle 图片框1 = add(Kind::PictureBox, "图片框1", {5, 5, 105, 24});
  const window::Handle 标签7 = add(Kind::Label, "标签7", {388, 7, 22, 20}, "×"_gbk);
  const window::Handle 标签1 = add(Kind::Label, "标签1", {14, 42, 392, 214}, usageText());
  const window::Handle 标签3 = add(Kind::Label, "标签3", {357, 232, 52, 32}, "◢"_gbk);
  const window::Handle 标签4 = add(Kind::Label, "标签4", {0, -3, 424, 275});
  ui_.setLook(标签5, Look::TitleBar);
  ui_.setLook(标签7, Look::CloseButton);
  ui_.setLook(标签4, Look::Cover);
  // Hidden until slideIn returns, so only the cover is drawn while the window moves.
  const window::Handle shownAfterSlide[] = {图片框1, 标签1, 标签2, 标签3, 标签5, 标签7};
  for (const window::Handle control : shownAfterSlide) ui_.setVisible(control, false);
  for (const window::Handle drag : {标签5, 标签2, 图片框1}) {
    ui_.on(drag, Event::LeftPress, [this, w] { ui_.beginSystemMove(w); });
  }
  ui_.on(标签7, Event::LeftPress, [this] { close(); });

  ui_.setVisible(w, true);
  slideIn(ui_, w);
  for (const window::Handle control : shownAfterSlide) ui_.setVisible(control, true);
  ui_.setVisible(标签4, false);
}

void UsageWindow::slideAway() {
  if (const window::Handle w = window()) slideOut(ui_, w);
}

void UsageWindow::close() {
  const window::Handle w = window();
  // A second press while the window slides out finds it closing already.
  if (!w || closing_) return;
  closing_ = true;
  // The cover goes back over the controls before the slide-out.
  ui_.setVisible(ui_.find(w, "标签4"_gbk), true);
  slideOut(ui_, w);
  // window() returns 0 from here on, since the handle no longer exists.
  ui_.destroy(w);
}

}  // namespace ui
