// The Qt shell on Qt's offscreen platform: the real main window, a grid
// filling from many threads while the interface stays responsive, and what Qt
// draws by itself in Chinese.

#include "platform/qt/qt_shell.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "grid_filling.h"
#include "platform/codepage.h"
#include "status_states.h"
#include "temp_paths.h"
#include "ui/slide.h"

// Failures show Qt's texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace {

namespace window = platform::window;

// Only a frozen interface stalls this long, however loaded the machine;
// bench/grid-stall measures the stalls themselves.
constexpr qint64 kFreezeMs = 15'000;

// Acts on the modal dialog the interface thread is about to show, once it shows.
template <class Dialog>
void whenShown(std::function<void(Dialog&)> act) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act(*dialog);
  });
  poll->start(10);
}

class QtShellTest : public ::testing::Test {
 protected:
  QtShellTest() {
    shell.attach(this->ui);
    main.create();
    settle();
  }
  window::Handle control(const char* nameUtf8) { return ui.find(main.window, platform::utf8ToGbk(nameUtf8)); }
  void settle(int ms = 150) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  window::QtShell shell;
  window::Ui ui{shell, shell};
  app::RunState state;
  app::MainWindow main{ui, state, {.endProcess = [] {}}};
};

TEST_F(QtShellTest, MainWindowStandsAtItsPixelGeometry) {
  QWidget* window = shell.widget(main.window);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window->size(), QSize(1033, 520));
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("瀚岭商谷供应商采集-霁川坛-蓬丘客"));

  auto* start = qobject_cast<QPushButton*>(shell.widget(control("按钮_开始公司")));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->geometry(), QRect(688, 41, 68, 22));
  EXPECT_EQ(start->text(), QString::fromUtf8("采集公司①"));
  auto* threads = qobject_cast<QLineEdit*>(shell.widget(control("编辑框_线程")));
  ASSERT_NE(threads, nullptr);
  EXPECT_EQ(threads->parentWidget(), shell.widget(control("分组框1")));
  EXPECT_EQ(threads->geometry(), QRect(43, 18, 39, 20));
  EXPECT_EQ(threads->text(), QStringLiteral("15"));
  EXPECT_TRUE(qobject_cast<QCheckBox*>(shell.widget(control("选择框_采集清空")))->isChecked());
  EXPECT_FALSE(shell.widget(control("标签3"))->isVisible()) << "the cover hides once the window is at rest";

  // The status bar lies along the window's bottom, and its stretching part
  // shows its longest message although the fixed parts fill the width.
  QWidget* bar = shell.widget(control("状态条1"));
  EXPECT_EQ(bar->geometry(), QRect(0, 500, 1033, 20));
  ui.setPartText(control("状态条1"), 9, platform::utf8ToGbk("请等待采集结束"));
  settle(50);
  const QList<QLabel*> parts = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(parts.size(), 11);
  EXPECT_GE(parts[9]->width(), parts[9]->fontMetrics().horizontalAdvance(parts[9]->text()));
  EXPECT_GT(parts[10]->width(), 0);

  // Input goes back into the window layer.
  threads->setText(QStringLiteral("0"));
  emit threads->textEdited(QStringLiteral("0"));
  EXPECT_EQ(ui.text(control("编辑框_线程")), "1");
  settle(50);
  EXPECT_EQ(threads->text(), QStringLiteral("1"));
}

// Every part of the status bar shows its whole text, in the shell's font, in
// every state of a long harvest, at the window's fixed size.
TEST_F(QtShellTest, EveryStatusTextFitsItsPart) {
  QWidget* bar = shell.widget(control("状态条1"));
  for (const status_states::State& s : status_states::all()) {
    SCOPED_TRACE(s.name);
    status_states::show(s, state, main.Status, ui.now());
    settle(50);
    const QList<QLabel*> parts = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(parts.size(), 11);
    for (const QLabel* part : parts) {
      EXPECT_GE(part->contentsRect().width(), part->fontMetrics().horizontalAdvance(part->text()))
          << part->text().toStdString();
      EXPECT_LE(part->geometry().right(), bar->width()) << part->text().toStdString();
    }
  }
}

TEST_F(QtShellTest, EscapeClosesAModalWindowAndItsWidgetsGo) {
  const window::Handle picker = ui.createWindow("picker", {100, 100, 144, 66}, "picker", main.window);
  const window::Handle title = ui.add(window::Kind::Label, picker, "title", {1, 1, 142, 20}, "title");
  QPointer<QWidget> shown;
  QTimer::singleShot(100, [&] {
    shown = shell.widget(picker);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->isModal());
    EXPECT_EQ(shown->parentWidget(), shell.widget(main.window)) << "owned by the main window";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(shown, &escape);
  });
  ui.runModal(picker);
  EXPECT_FALSE(ui.exists(picker));
  settle(50);
  EXPECT_TRUE(shown.isNull());
  EXPECT_EQ(shell.widget(title), nullptr);
}

TEST_F(QtShellTest, SaveDialogSaysWhichFileTypeWasPicked) {
  const std::string folder = QDir::tempPath().toStdString();
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), (QStringList{QString::fromUtf8("文本文件（*.csv） (*.csv)"),
                                                  QString::fromUtf8("Excel 工作簿（*.xlsx） (*.xlsx)")}));
    dialog->selectNameFilter(dialog->nameFilters().at(1));
    dialog->selectFile(QStringLiteral("out.xlsx"));
    static_cast<QDialog*>(dialog)->accept();  // protected in QFileDialog
  });
  const std::optional<window::SaveChoice> choice =
      ui.saveFile(main.window, {.title = "save",
                                .filter = platform::utf8ToGbk("文本文件（*.csv）|*.csv|Excel 工作簿（*.xlsx）|*.xlsx|"),
                                .fileName = "out.csv",
                                .folder = folder});
  EXPECT_EQ(choice, (window::SaveChoice{folder + "/out.xlsx", 1}));
}

// A name with a double quote, which Qt reads as a list of quoted names,
// comes back as typed, so that the program can refuse it.
TEST_F(QtShellTest, SaveDialogGivesTheNameAsTyped) {
  const std::string folder = QDir::tempPath().toStdString();
  const QString typed = QStringLiteral("bad:na*me?<x>|\"q");
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(typed);
    static_cast<QDialog*>(dialog)->accept();  // protected in QFileDialog
  });
  const std::optional<window::SaveChoice> choice =
      ui.saveFile(main.window, {.title = "save", .filter = "CSV|*.csv|", .fileName = "out.csv", .folder = folder});
  EXPECT_EQ(choice, (window::SaveChoice{folder + "/" + typed.toStdString(), 0}));
}

// What GBK lacks stays in the box as typed, as GB18030's four-byte sequences.
TEST_F(QtShellTest, AnEditBoxKeepsWhatGbkLacks) {
  auto* keyword = qobject_cast<QLineEdit*>(shell.widget(control("编辑框_关键词")));
  ASSERT_NE(keyword, nullptr);
  const QString typed = QString::fromUtf8("\U00020BB7\U0001F600pump");
  keyword->setText(typed);
  emit keyword->textEdited(typed);
  settle(50);
  EXPECT_EQ(keyword->text(), typed);
  EXPECT_EQ(ui.text(control("编辑框_关键词")), "\x95\x34\xB2\x35\x94\x39\xFC\x36pump");
}

TEST_F(QtShellTest, GridFillingFromFiftyThreadsNeverFreezesTheInterface) {
  const testing_support::GridFilling filled = testing_support::fillGridFromThreads(shell, main.Companies, 50, 2'000);
  EXPECT_EQ(filled.rowsShown, 100'000);
  EXPECT_EQ(filled.lastSerial, QStringLiteral("100000"));
  EXPECT_LT(filled.longestStallMs, kFreezeMs);
}

TEST_F(QtShellTest, MessageBoxButtonsAreChineseAndGiveTheirAnswers) {
  struct Case {
    window::MessageKind kind;
    QMessageBox::StandardButton button;
    const char* text;
    window::Answer answer;
  };
  const Case cases[] = {
      {window::MessageKind::Question, QMessageBox::Yes, "是", window::Answer::Yes},
      {window::MessageKind::Question, QMessageBox::No, "否", window::Answer::No},
      {window::MessageKind::Notice, QMessageBox::Ok, "确定", window::Answer::Ok},
  };
  for (const Case& c : cases) {
    whenShown<QMessageBox>([&](QMessageBox& box) {
      QAbstractButton* button = box.button(c.button);
      if (!button) {
        ADD_FAILURE() << c.text << ": no such button";
        box.done(0);
        return;
      }
      EXPECT_TRUE(button->text().contains(QString::fromUtf8(c.text))) << button->text().toStdString();
      EXPECT_EQ(button->font().family(), QStringLiteral("WenQuanYi Micro Hei"));
      button->click();
    });
    EXPECT_EQ(ui.message(main.window, platform::utf8ToGbk("采集信息已完成\r\n是否导出"), "", c.kind), c.answer)
        << c.text;
  }
}

// A call for attention reaches Qt for the window, or for the dialog shown
// next.
TEST_F(QtShellTest, ACallForAttentionAlertsTheWindowOrTheDialogShownNext) {
  std::vector<QWidget*> alerted;
  shell.onAlert = [&alerted](QWidget* w) { alerted.push_back(w); };
  ui.alert(main.window);
  settle(50);
  EXPECT_EQ(alerted, std::vector<QWidget*>{shell.widget(main.window)});
  alerted.clear();
  QWidget* shown = nullptr;
  whenShown<QMessageBox>([&](QMessageBox& box) {
    shown = &box;
    settle(50);
    box.button(QMessageBox::Ok)->click();
  });
  ui.alert(0);
  ui.message(main.window, platform::utf8ToGbk("采集信息已完成"), "", window::MessageKind::Notice);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(alerted, std::vector<QWidget*>{shown});
}

// Labels and buttons come from Qt's translations; the file list's sizes,
// dates and folder types do not: Qt writes them in the system's locale,
// whatever that is.
TEST_F(QtShellTest, SaveDialogIsChineseDownToItsFileList) {
  const QString folder = QString::fromStdString(testing_support::freshTempPath("save_dialog"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/旧采集")));
  QFile earlier(folder + QStringLiteral("/旧.csv"));
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write("序,公司名\n");
  earlier.flush();
  const QDateTime modified(QDate(2024, 12, 25), QTime(14, 7));
  ASSERT_TRUE(earlier.setFileTime(modified, QFileDevice::FileModificationTime));
  earlier.close();

  whenShown<QFileDialog>([&](QFileDialog& dialog) {
    const std::pair<QFileDialog::DialogLabel, const char*> labels[] = {{QFileDialog::Accept, "保存"},
                                                                       {QFileDialog::Reject, "取消"},
                                                                       {QFileDialog::LookIn, "查找范围"},
                                                                       {QFileDialog::FileName, "文件名称"},
                                                                       {QFileDialog::FileType, "文件类型"}};
    for (const auto& [label, text] : labels) {
      EXPECT_TRUE(dialog.labelText(label).contains(QString::fromUtf8(text))) << dialog.labelText(label).toStdString();
    }

    auto* details = dialog.findChild<QTreeView*>();
    if (!details) {
      ADD_FAILURE() << "no detail view";
      dialog.reject();
      return;
    }
    const QAbstractItemModel& files = *details->model();
    // Qt reads the folder on a thread of its own.
    QElapsedTimer listed;
    listed.start();
    while (files.rowCount(details->rootIndex()) < 2 && listed.elapsed() < 10'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(files.headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
    std::map<QString, QStringList> rows;
    for (int row = 0; row < files.rowCount(details->rootIndex()); ++row) {
      QStringList& cells = rows[files.index(row, 0, details->rootIndex()).data().toString()];
      for (int column = 1; column <= 3; ++column)
        cells << files.index(row, column, details->rootIndex()).data().toString();
    }
    const QString date = QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat);
    EXPECT_EQ(rows[QStringLiteral("旧.csv")].value(0), QStringLiteral("14 字节"));
    EXPECT_EQ(rows[QStringLiteral("旧.csv")].value(2), date);
    EXPECT_EQ(rows[QStringLiteral("旧采集")].value(1), QStringLiteral("文件夹"));
    dialog.reject();
  });
  const std::optional<window::SaveChoice> choice =
      ui.saveFile(main.window, {.title = platform::utf8ToGbk("保存采集"),
                                .filter = platform::utf8ToGbk("文本文件（*.csv）|*.csv|"),
                                .fileName = "x.csv",
                                .folder = folder.toStdString()});
  EXPECT_EQ(choice, std::nullopt);
}

// Records the positions a widget is moved to.
class MoveRecorder final : public QObject {
 public:
  std::vector<QPoint> positions;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Move) positions.push_back(static_cast<QWidget*>(watched)->pos());
    return false;
  }
};

TEST_F(QtShellTest, ASlideMovesTheRealWindowThroughItsSteps) {
  // The offscreen screen is 800 wide: the centre of a 200-wide window is 300.
  ASSERT_EQ(ui.screenSize().width, 800);
  const window::Handle w = ui.createWindow("usage", {800, 100, 200, 100}, "usage", main.window);
  ui.setVisible(w, true);
  settle(50);
  MoveRecorder recorder;
  shell.widget(w)->installEventFilter(&recorder);
  std::vector<int> modelLefts;
  ui.on(w, window::Event::Moved, [&] { modelLefts.push_back(ui.rect(w).x); });
  ui::slideIn(ui, w);
  settle(50);
  const std::vector<int> steps = {640, 480, 320, 160, 180, 200, 220, 240, 260, 280, 300};
  EXPECT_EQ(modelLefts, steps);
  std::vector<int> shown;
  for (const QPoint& p : recorder.positions) {
    EXPECT_EQ(p.y(), 100);
    shown.push_back(p.x());
  }
  EXPECT_EQ(shown, steps);
  EXPECT_EQ(ui.rect(w).x, 300) << "the window system's reports of the slide never move the window back";
}

// Asks a grid's model for its first title whenever the header hides, as Qt's
// own header may while its window closes.
class TitleAskedOnHide : public QObject {
 public:
  explicit TitleAskedOnHide(QTableView& view) : view_(view) { view.horizontalHeader()->installEventFilter(this); }
  std::vector<QVariant> answers;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) answers.push_back(view_.model()->headerData(0, Qt::Horizontal));
    return QObject::eventFilter(watched, event);
  }

 private:
  QTableView& view_;
};

// The program's order of destruction: the window layer goes first, then the
// shell, whose closing grids must ask the gone layer nothing.
TEST(QtShellTeardown, GridsClosingAfterTheWindowLayerWentAskItNothing) {
  auto shell = std::make_unique<window::QtShell>();
  auto ui = std::make_unique<window::Ui>(*shell, *shell);
  shell->attach(*ui);
  const window::Handle w = ui->createWindow("w", {0, 0, 200, 100}, "w");
  const window::Handle grid = ui->add(window::Kind::Grid, w, "grid", {0, 0, 200, 100});
  ui->setColumns(grid, {{"title", 50}});
  ui->setVisible(w, true);
  QElapsedTimer shown;
  shown.start();
  while (!shell->widget(grid) && shown.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  auto* view = qobject_cast<QTableView*>(shell->widget(grid));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("title"));

  TitleAskedOnHide probe(*view);
  ui.reset();
  shell.reset();
  ASSERT_FALSE(probe.answers.empty()) << "the header hid as its window closed";
  for (const QVariant& answer : probe.answers) EXPECT_FALSE(answer.isValid());
}

// The application of the whole test program, on Qt's offscreen platform unless
// another is asked for. Like the program's, it lives until the process ends.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's file dialog keeps its state in the user's settings; the tests keep
    // theirs apart.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(testing_support::freshTempPath("config")));
    application_ = new QApplication(argc_, argv_);
    window::installChineseTranslations(*application_);
  }

 private:
  int argc_ = 1;
  char name_[15] = "qt_shell_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication* application_ = nullptr;
};

::testing::Environment* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
