/*
 * Gives the company and task grids their columns and row operations on top of the window's grid
 * calls. A task row holds its whole task: kCriterionColumns pairs each hidden column with one
 * criterion, and rowOf and taskOf use that table to turn a task into cells and back. Numbering is
 * done inside the Ui's own calls, so a row's serial is set in the same step as the change. The two
 * row marks are GBK strings built once and compared by their trailing bytes.
 */
#include "app/tables.h"

#include "platform/codepage.h"

namespace app {
namespace {

// The hidden column of a task row that keeps each criterion of its task.
constexpr std::pair<TaskTable::Column, std::string net::SearchCriteria::*> kCriterionColumns[] = {
    {TaskTable::Slug, &net::SearchCriteria::KeywordSlug},
    {TaskTable::Province, &net::SearchCriteria::ProvinceCode},
    {TaskTable::City, &net::SearchCriteria::CityCode},
    {TaskTable::BusinessMode, &net::SearchCriteria::BusinessModeCode},
    {TaskTable::Verified, &net::SearchCriteria::VerifiedCode},
    {TaskTable::StaffSize, &net::SearchCriteria::StaffSizeCode},
    {TaskTable::Turnover, &net::SearchCriteria::TurnoverCode},
    {TaskTable::Filter, &net::SearchCriteria::FilterWords},
    {TaskTable::Category, &net::SearchCriteria::CategoryId},
    {TaskTable::Keyword, &net::SearchCriteria::Keyword},
};

}  // namespace

int GridTable::appendNumberedRow(const std::vector<std::string>& cells) {
  // The serial comes from the row count the Ui hands over during the append, not from a count read
  // beforehand, so two appends at once cannot get the same number.
  return ui_.appendRowWith(grid_, [&cells](int rowCount) {
    std::vector<std::string> row{std::to_string(rowCount)};
    row.insert(row.end(), cells.begin(), cells.end());
    return row;
  });
}

void GridTable::renumberRows() {
  ui_.editRows(grid_, [](std::vector<std::vector<std::string>>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // An empty row gets no serial but still counts, so the rows after it keep their places,
      // 1-based.
      if (!rows[i].empty()) rows[i][0] = std::to_string(i + 1);
    }
  });
}

CompanyTable::CompanyTable(window::Ui& ui, window::Handle grid) : GridTable(ui, grid) {
  ui.setColumns(grid, columns());
}

std::vector<window::Column> CompanyTable::columns() {
  return {{"序"_gbk, 55},   {"ID", 0},        {"公司名"_gbk, 200}, {"联系人"_gbk, 60}, {"手机"_gbk, 60},
          {"电话"_gbk, 60}, {"传真"_gbk, 60}, {"邮箱"_gbk, 60},    {"QQ", 60},         {"地址"_gbk, 60}};
}

const std::string& CompanyTable::failedMark() {
  // Built on the first call and never destroyed, so the returned reference stays valid until the
  // program ends.
  static const std::string* const mark = new std::string("失败"_gbk);
  return *mark;
}

const std::string& CompanyTable::closedMark() {
  static const std::string* const mark = new std::string("关闭"_gbk);
  return *mark;
}

std::string_view CompanyTable::markOf(std::string_view serial) {
  for (const std::string* mark : {&failedMark(), &closedMark()}) {
    // For example, "7" followed by failedMark() gives the failed mark, and a plain "7" gives
    // empty.
    if (serial.ends_with(*mark)) return serial.substr(serial.size() - mark->size());
  }
  return {};
}

TaskTable::TaskTable(window::Ui& ui, window::Handle grid) : GridTable(ui, grid) { ui.setColumns(grid, columns()); }

int TaskTable::appendTask(const Task& task) {
  // Column 0 is the serial.
  std::vector<std::string> cells = rowOf(task);
  // rowOf fills column 0 with nothing, and appendNumberedRow writes the serial there itself.
  return appendNumberedRow({cells.begin() + 1, cells.end()});
}

Task TaskTable::task(int row) const { return taskOf(ui_.row(grid_, row)); }

std::vector<std::string> TaskTable::rowOf(const Task& task) {
  // Keyword is the last column, so there are 15 cells.
  std::vector<std::string> cells(Keyword + 1);
  for (const auto& [column, criterion] : kCriterionColumns) cells[column] = task.criteria.*criterion;
  // The token and the codes, each followed by "|".
  for (int column = Slug; column <= Turnover; ++column) cells[Summary] += cells[column] + "|";
  cells[TaskName] = task.name;
  return cells;
}

Task TaskTable::taskOf(std::vector<std::string> row) {
  // Padding means a short or empty row reads its missing criteria as empty strings and never
  // indexes past the end.
  row.resize(Keyword + 1);
  Task task{.name = row[TaskName]};
  for (const auto& [column, criterion] : kCriterionColumns) task.criteria.*criterion = row[column];
  return task;
}

std::vector<window::Column> TaskTable::columns() {
  std::vector<window::Column> columns = {
      {"序"_gbk, 25}, {"任务设置"_gbk, 0}, {"任务名"_gbk, 80}, {"状态"_gbk, 40}, {"有效"_gbk, 40}};
  // Pads the hidden criterion columns with default-constructed entries, so the column count equals
  // Keyword + 1.
  columns.resize(Keyword + 1);
  return columns;
}

}  // namespace app
