#pragma once
// The handles of the main window's controls, grouped by the subsystem that
// reads them. The main window hands each subsystem its own group and nothing
// else of itself.

#include <vector>

#include "platform/window/ui.h"

namespace app {

namespace window = platform::window;

// The controls a run switches.
struct RunControls {
  // Disabled by a company run and by the keyword probe: the start and task
  // buttons, the criteria boxes and the settings group.
  std::vector<window::Handle> startControls;
  // Disabled by a contact run: the start and task buttons only.
  std::vector<window::Handle> contactRunButtons;
  window::Handle 时钟1 = 0;  // elapsed seconds of a run
  window::Handle 编辑框_线程 = 0;
  window::Handle 按钮_停止 = 0;
};

// The province and city boxes that the region table fills.
struct RegionControls {
  window::Handle 组合框1 = 0, 组合框2 = 0;
};

struct SearchControls {
  window::Handle window = 0;  // owns the messages and the picker
  window::Handle 编辑框_关键词 = 0, 编辑框_过滤 = 0, 组合框2 = 0;
  window::Handle 选择框_同时采集 = 0;
};

// The check boxes the contact page's field rules are read from.
struct FieldRuleControls {
  window::Handle 选择框_手机电话识别 = 0, 选择框_手机号强过滤 = 0;
  window::Handle 选择框_联系人 = 0, 选择框_手机 = 0, 选择框_电话 = 0, 选择框_传真 = 0, 选择框_邮箱 = 0, 选择框_QQ = 0;
};

struct ResultsControls {
  window::Handle window = 0;  // owns the save dialog and the messages
  window::Handle 按钮_去除重复 = 0, 按钮_清空公司 = 0, 按钮_清空信息 = 0, 按钮_导出 = 0;
};

// What starts the stages of a harvest and what decides how one follows another.
struct PipelineControls {
  window::Handle window = 0;  // owns the questions
  window::Handle 按钮_开始公司 = 0, 按钮_开始信息 = 0;
  window::Handle 时钟5 = 0;  // the company-run supervisor
  window::Handle 选择框_采集清空 = 0, 选择框_采集自动去重 = 0, 选择框_同时采集 = 0, 选择框_采集确认 = 0,
                 选择框_导出提示 = 0;
};

struct TaskControls {
  window::Handle window = 0;  // owns the question
  window::Handle 按钮_加入任务 = 0, 按钮_开始全部任务 = 0, 按钮_开始单条任务 = 0, 按钮_清空任务 = 0;
  window::Handle 选择框_采集清空 = 0;
};

struct ChromeControls {
  window::Handle window = 0;
  window::Handle 标签5 = 0, 图片框1 = 0;  // drag the window
  window::Handle 标签6 = 0;               // "－"
  window::Handle 标签8 = 0;               // "□"
  window::Handle 标签7 = 0;               // "×"
  window::Handle 标签3 = 0;               // the cover while the window slides
  window::Handle 按钮_使用说明 = 0;
};

}  // namespace app
