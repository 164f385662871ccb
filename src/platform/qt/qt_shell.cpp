/*
 * Mirrors the window layer's controls as Qt widgets and reports user input back to it. Changes are
 * batched by changes_, which calls sync with the dirty handles. For each one, syncControl creates
 * a missing widget, its parent first, and apply copies the control's state onto it. Input comes
 * back through signals connected in create and through eventFilter, which is installed on every
 * widget the shell makes; create and forget keep widgets_ and handles_ in step both ways. A timer
 * brings grid models up to date, and modal windows and dialogs run nested event loops. attach must
 * come before any change is synced, because sync reads through ui_.
 */
#include "platform/qt/qt_shell.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/qt/grid_model.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/status_bar_widget.h"

// The resources of a static library are linked only when named.
static void loadResources() { Q_INIT_RESOURCE(resources); }

namespace platform::window {

namespace {

// Grids are polled at this interval rather than on each change, so a burst of appended rows
// reaches the view as one insert per tick.
constexpr int kGridRefreshMs = 100;
const char* const kEmblem = ":/harvester/emblem.png";

QColor qtColour(Colour colour) { return {colour.red, colour.green, colour.blue}; }

// Builds a sheet from the look's normal colour, adds white title-coloured text where the look asks
// for it, and adds a hover colour for looks that light up. A look with no colour gets an empty
// sheet, which clears any earlier one.
QString lookSheet(Look look) {
  const std::optional<Colour> colour = controlColour(look, false);
  if (!colour) return {};
  QString sheet = QStringLiteral("QLabel { background-color: %1;").arg(qtColour(*colour).name());
  if (whiteText(look)) sheet += QStringLiteral(" color: %1;").arg(qtColour(palette::kTitleText).name());
  sheet += QStringLiteral(" }");
  if (lightsUp(look)) {
    sheet += QStringLiteral(" QLabel:hover { background-color: %1; }").arg(qtColour(*controlColour(look, true)).name());
  }
  return sheet;
}

// A window takes its colour through the palette, with auto-fill off when the look has none so the
// default background shows. A label takes a style sheet and an alignment, and any other kind of
// widget is left as it is.
void applyLook(QWidget* widget, const ControlState& state) {
  if (state.kind == Kind::Window) {
    const std::optional<Colour> colour = windowColour(state.look);
    widget->setAutoFillBackground(colour.has_value());
    if (colour) {
      QPalette palette = widget->palette();
      palette.setColor(QPalette::Window, qtColour(*colour));
      widget->setPalette(palette);
    }
    return;
  }
  auto* label = qobject_cast<QLabel*>(widget);
  if (!label) return;
  label->setStyleSheet(lookSheet(state.look));
  switch (labelAlignment(state.look, state.text)) {
    case Alignment::Centred:
      label->setAlignment(Qt::AlignCenter);
      break;
    case Alignment::TopLeft:
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      break;
    case Alignment::MiddleLeft:
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      break;
  }
}

// Qt's file model writes sizes and dates in the system's locale, not the
// program's, and a folder's type outside Qt's translated texts: the save
// dialog shows them in Chinese, as the rest of it.
class ChineseFileColumns final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  // Only display text is rewritten, and only when the source is a file-system model. Columns 1, 2
  // and 3 are size, type and date modified; a folder's size and a file's type fall through to the
  // source model.
  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
    const QModelIndex file = mapToSource(index);
    // A default-constructed QLocale is the default set in installChineseTranslations, so it
    // formats in Chinese once that has run.
    const QLocale chinese;
    switch (index.column()) {
      case 1:
        if (!files->isDir(file)) return chinese.formattedDataSize(files->size(file));
        break;
      case 2:
        if (files->isDir(file)) return QFileDialog::tr("Folder");
        break;
      case 3:
        return chinese.toString(files->lastModified(file), QLocale::ShortFormat);
      default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

void installChineseTranslations(QApplication& application) {
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  // Parented to the application, the translator lives as long as it does; after a failed load it
  // is deleted and nothing is installed.
  auto* translator = new QTranslator(&application);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
    qWarning("Qt's Chinese translations (qtbase_zh_CN) are not in %s", qUtf8Printable(folder));
    delete translator;
    return;
  }
  QApplication::installTranslator(translator);
}

// Every batch of handles collected by changes_ comes back through sync. The grid timer starts at
// once and runs for the shell's whole life.
QtShell::QtShell() : changes_(*this, [this](const std::set<Handle>& dirty) { sync(dirty); }) {
  loadResources();
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(12);
  QApplication::setFont(font);
  QApplication::setWindowIcon(QIcon(QString::fromLatin1(kEmblem)));
  gridTimer_ = new QTimer(this);
  gridTimer_->setInterval(kGridRefreshMs);
  connect(gridTimer_, &QTimer::timeout, this, [this] { refreshGrids(); });
  gridTimer_->start();
}

QtShell::~QtShell() {
  // The window layer may be gone already: widgets closing now report nothing
  // and ask it nothing.
  ui_ = nullptr;
  for (auto& [handle, model] : grids_) model->detach();
  for (auto& [handle, widget] : widgets_) {
    // Only top-level widgets are deleted here, since children go with their window through Qt's
    // parent ownership; QPointer turns entries already destroyed into null, and those are passed
    // over.
    if (widget && widget->isWindow()) delete widget.data();
  }
}

void QtShell::attach(Ui& ui) { ui_ = &ui; }

// A queued invocation runs the call later from the event loop of this object's thread, the
// interface thread, whichever thread posts it.
void QtShell::post(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// The delay is worked out when the posted call runs, so time spent in the queue counts. A due time
// already past gives 0: due 1000 with now at 1040 fires at once.
void QtShell::postAt(Millis due, std::function<void()> call) {
  post([this, due, call = std::move(call)] {
    QTimer::singleShot(static_cast<int>(std::max<Millis>(0, due - now())), this, call);
  });
}

// Steady-clock milliseconds are not moved by changes to the wall clock; only differences between
// two values mean anything.
Millis QtShell::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void QtShell::processEventsUntil(const std::function<bool()>& done, SteadyTime deadline) {
  // A short timer wakes the wait so that done() and the deadline are seen.
  QTimer wake;
  wake.start(5);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

bool QtShell::isInterfaceThread() const { return QThread::currentThread() == thread(); }

void QtShell::changed(Handle handle) { changes_.changed(handle); }

// While syncing_ is set, the event filter passes over the moves, focus changes and closes that the
// shell's own updates cause, so they are not reported as user actions.
void QtShell::sync(const std::set<Handle>& dirty) {
  syncing_ = true;
  for (const Handle handle : dirty) syncControl(handle);
  syncing_ = false;
}

// A handle the window layer no longer knows belongs to a removed control, and timers have no
// widget. When the parent has no widget, creation fails and the control waits for a later change.
void QtShell::syncControl(Handle handle) {
  if (!ui_->exists(handle)) {
    forget(handle);
    return;
  }
  const ControlState state = ui_->state(handle);
  if (state.kind == Kind::Timer) return;
  QWidget* widget = this->widget(handle);
  if (!widget) {
    // The holder first: a control may be seen before its window.
    if (state.parent && !this->widget(state.parent)) syncControl(state.parent);
    widget = create(handle, state);
    if (!widget) return;
  }
  apply(handle, widget, state);
}

void QtShell::forget(Handle handle) {
  QWidget* dying = widget(handle);
  // The widget goes with everything it holds.
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    QWidget* w = it->second.data();
    // An entry is kept unless it is the handle itself or a widget inside the dying one. Entries
    // whose widget is already gone (a null QPointer) are dropped too.
    if (it->first != handle && w && (!dying || !dying->isAncestorOf(w))) {
      ++it;
      continue;
    }
    handles_.erase(w);
    grids_.erase(it->first);
    raisedAt_.erase(it->first);
    ownMoves_.erase(it->first);
    changes_.forget(it->first);
    it = widgets_.erase(it);
  }
  // deleteLater defers the destruction to the event loop, so a widget whose own signal or event
  // led here is not destroyed while that signal or event is still running.
  if (dying) dying->deleteLater();
}

QWidget* QtShell::widget(Handle handle) const {
  const auto found = widgets_.find(handle);
  return found == widgets_.end() ? nullptr : found->second.data();
}

QWidget* QtShell::create(Handle handle, const ControlState& state) {
  // A window's parent is its owner's widget, which may be null and then gives a top-level window.
  // Any other control needs its parent's widget, and without it none is made.
  QWidget* parent = state.kind == Kind::Window ? widget(state.owner) : widget(state.parent);
  if (state.kind != Kind::Window && !parent) return nullptr;
  QWidget* widget = nullptr;
  switch (state.kind) {
    case Kind::Window:
      widget = new QWidget(parent, Qt::Window | Qt::FramelessWindowHint);
      break;
    case Kind::Label:
      widget = new QLabel(parent);
      break;
    case Kind::PictureBox: {
      // The program's one picture, its emblem, as high as the box allows.
      auto* picture = new QLabel(parent);
      // The emblem is two pixels less than the box's height and never below 1, so a box 24 high
      // gets a 22-pixel emblem.
      const int side = std::max(1, state.rect.height - 2);
      picture->setPixmap(
          QPixmap(QString::fromLatin1(kEmblem)).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      picture->setContentsMargins(4, 0, 0, 0);
      widget = picture;
      break;
    }
    case Kind::Button: {
      auto* button = new QPushButton(parent);
      connect(button, &QPushButton::clicked, this, [this, handle] { ui_->userClick(handle); });
      widget = button;
      break;
    }
    case Kind::EditBox: {
      auto* edit = new QLineEdit(parent);
      // textEdited fires only on edits by the user, not on setText, so apply's updates are not
      // echoed back as typing.
      connect(edit, &QLineEdit::textEdited, this,
              [this, handle](const QString& text) { ui_->userType(handle, fromQt(text)); });
      widget = edit;
      break;
    }
    case Kind::CheckBox: {
      auto* box = new QCheckBox(parent);
      connect(box, &QCheckBox::clicked, this, [this, handle] { ui_->userClick(handle); });
      widget = box;
      break;
    }
    case Kind::ComboBox: {
      auto* combo = new QComboBox(parent);
      // activated fires only when the user makes a choice, not when apply sets the index.
      connect(combo, &QComboBox::activated, this, [this, handle](int index) { ui_->userSelect(handle, index); });
      widget = combo;
      break;
    }
    case Kind::GroupBox:
      widget = new QGroupBox(parent);
      break;
    case Kind::Grid: {
      auto* view = new QTableView(parent);
      auto* model = new GridModel(*ui_, handle, view);
      view->setModel(model);
      view->setSelectionBehavior(QAbstractItemView::SelectRows);
      view->setSelectionMode(QAbstractItemView::SingleSelection);
      view->setEditTriggers(QAbstractItemView::NoEditTriggers);
      view->verticalHeader()->setVisible(false);
      view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
      view->verticalHeader()->setDefaultSectionSize(18);
      view->setContextMenuPolicy(Qt::CustomContextMenu);
      // A cleared current index reports row -1.
      connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
              [this, handle](const QModelIndex& current) { ui_->userSelectRow(handle, current.row()); });
      connect(view, &QTableView::doubleClicked, this, [this, handle](const QModelIndex& index) {
        ui_->userSelectRow(handle, index.row());
        ui_->userDoubleClick(handle);
      });
      // indexAt gives an invalid index off the rows, so a right click on empty space selects row
      // -1 before the click is reported.
      connect(view, &QWidget::customContextMenuRequested, this, [this, handle, view](const QPoint& at) {
        ui_->userSelectRow(handle, view->indexAt(at).row());
        ui_->userRightClick(handle);
      });
      // The view owns the model, and grids_ keeps a plain pointer to it; forget removes the
      // pointer along with the view.
      grids_[handle] = model;
      changes_.gridShown(handle);
      widget = view;
      break;
    }
    case Kind::StatusBar:
      widget = new StatusBarWidget(parent);
      break;
    case Kind::Timer:
      return nullptr;
  }
  // Every made widget is registered in both maps and watched by eventFilter; a Timer never reaches
  // this point.
  widget->installEventFilter(this);
  widgets_[handle] = widget;
  handles_[widget] = handle;
  return widget;
}

// Visibility is set last, so a window is shown only after its geometry, content, stacking and
// modality are in place.
void QtShell::apply(Handle handle, QWidget* widget, const ControlState& state) {
  QRect geometry(state.rect.x, state.rect.y, state.rect.width, state.rect.height);
  if (state.kind == Kind::StatusBar) {
    // A status bar lies along the bottom of its window, across its width.
    const Rect window = ui_->rect(state.window);
    // For a window 400 by 300 and a bar 20 high, the bar is placed at (0, 280) and is 400 wide,
    // whatever position the control itself gives.
    geometry = QRect(0, window.height - state.rect.height, window.width, state.rect.height);
  }
  if (state.kind == Kind::Window) {
    widget->setWindowTitle(toQt(state.text));
    // The window system reports this move back later; that report is no user's.
    if (widget->geometry() != geometry) {
      // Each queued point is taken off again when its Move report reaches eventFilter.
      ownMoves_[handle].push_back(geometry.topLeft());
      widget->setGeometry(geometry);
    }
  } else if (widget->geometry() != geometry) {
    widget->setGeometry(geometry);
  }
  widget->setEnabled(state.enabled);
  applyLook(widget, state);
  switch (state.kind) {
    case Kind::Label:
      static_cast<QLabel*>(widget)->setText(QString::fromStdU16String(labelText(toQt(state.text).toStdU16String())));
      break;
    case Kind::PictureBox:
      break;
    case Kind::Button:
      static_cast<QPushButton*>(widget)->setText(toQt(state.text));
      break;
    case Kind::EditBox: {
      auto* edit = static_cast<QLineEdit*>(widget);
      const QString text = toQt(state.text);
      // Only a differing text is written, so when the state echoes back what was just typed, the
      // caret and selection of the box are kept.
      if (edit->text() != text) edit->setText(text);
      break;
    }
    case Kind::CheckBox: {
      auto* box = static_cast<QCheckBox*>(widget);
      box->setText(toQt(state.text));
      box->setChecked(state.checked);
      break;
    }
    case Kind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(widget);
      // The blocker keeps the rebuild and the index change from emitting any of the combo's
      // signals.
      const QSignalBlocker block(combo);
      QStringList entries;
      for (const std::string& entry : state.entries) entries << toQt(entry);
      QStringList shown;
      for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
      // The items are replaced only when the list differs, so an unchanged list is not cleared and
      // refilled on every sync.
      if (shown != entries) {
        combo->clear();
        combo->addItems(entries);
      }
      combo->setCurrentIndex(state.selected);
      break;
    }
    case Kind::GroupBox:
      static_cast<QGroupBox*>(widget)->setTitle(toQt(state.text));
      break;
    // A grid's rows and columns come through GridModel::refresh on the timer, not through apply.
    case Kind::Grid:
      break;
    case Kind::StatusBar:
      static_cast<StatusBarWidget*>(widget)->setParts(state.partWidths, state.partTexts);
      break;
    case Kind::Window:
    case Kind::Timer:
      break;
  }
  // Stacking follows the window layer's z-order among siblings.
  if (raisedAt_[handle] != state.zOrder) {
    raisedAt_[handle] = state.zOrder;
    widget->raise();
    if (state.kind == Kind::Window && widget->isVisible()) widget->activateWindow();
  }
  // Modality is set before a window is first shown; it cannot change later.
  if (state.kind == Kind::Window && modalWindows_.contains(handle) && !widget->isVisible()) {
    widget->setWindowModality(Qt::ApplicationModal);
  }
  widget->setVisible(state.visible);
}

// Columns are re-applied only when refresh reports a reset. A width of 0 hides the column, a
// positive width sets it, and a width below 0 leaves Qt's width.
void QtShell::refreshGrids() {
  for (auto& [handle, model] : grids_) {
    if (!model->refresh()) continue;
    auto* view = static_cast<QTableView*>(widget(handle));
    const ControlState state = ui_->state(handle);
    for (std::size_t c = 0; c < state.columns.size(); ++c) {
      const int width = state.columns[c].width;
      view->setColumnHidden(static_cast<int>(c), width == 0);
      if (width > 0) view->setColumnWidth(static_cast<int>(c), width);
    }
  }
}

bool QtShell::eventFilter(QObject* watched, QEvent* event) {
  const auto found = handles_.find(watched);
  // Widgets the shell did not make, events after the window layer is detached and events raised
  // while syncing all get the default handling and are not reported.
  if (!ui_ || found == handles_.end() || syncing_) return QObject::eventFilter(watched, event);
  const Handle handle = found->second;
  switch (event->type()) {
    case QEvent::MouseMove:
      // A fallback drag started in beginSystemMove follows the mouse over any of the shell's
      // widgets, and a release on any of them ends it.
      if (drag_.window) {
        if (QWidget* w = widget(drag_.window)) w->move(QCursor::pos() - drag_.offset);
      }
      break;
    case QEvent::MouseButtonRelease:
      drag_ = {};
      break;
    case QEvent::MouseButtonPress:
      // Only labels and picture boxes report a left press; buttons and boxes report through their
      // signals.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const Kind kind = ui_->kind(handle);
        if (kind == Kind::Label || kind == Kind::PictureBox) ui_->userPress(handle);
      }
      break;
    case QEvent::FocusOut:
      if (ui_->kind(handle) == Kind::EditBox) ui_->userFocusLost(handle);
      break;
    case QEvent::Move:
      if (ui_->kind(handle) == Kind::Window) {
        auto* window = static_cast<QWidget*>(watched);
        // Reports of the shell's own moves, late or not, are passed over.
        std::deque<QPoint>& own = ownMoves_[handle];
        // The report may come after later moves of the shell's own, so a match can be anywhere in
        // the queue; it and every older entry are dropped. With (10,10) and (50,50) queued, a
        // report of (50,50) empties the queue.
        const auto reported = std::find(own.begin(), own.end(), window->pos());
        if (reported != own.end()) {
          own.erase(own.begin(), reported + 1);
          break;
        }
        const Rect r = ui_->rect(handle);
        // A move to where the window layer already has the window is not reported.
        if (r.x != window->x() || r.y != window->y()) ui_->userMoved(handle, window->x(), window->y());
      }
      break;
    case QEvent::KeyPress:
      // Escape closes a modal window without its accept, as a dialog would.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape in any control is taken up to that control's window. Only a modal window is
        // destroyed by it, and then the key is consumed.
        const Handle window = ui_->state(handle).window;
        if (modalWindows_.contains(window)) {
          ui_->destroy(window);
          return true;
        }
      }
      break;
    case QEvent::Close:
      // Closing through the window system goes as its own close button would.
      event->ignore();
      ui_->userClose(handle);
      return true;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

// The box runs its own modal loop. Any result other than Yes or No is Cancel, and escape gives
// Cancel or No as set. A notice always answers Ok.
Answer QtShell::message(Handle owner, const std::string& text, const std::string& title, MessageKind kind) {
  QMessageBox box(widget(owner));
  box.setWindowTitle(toQt(title));
  box.setText(toQt(text));
  if (kind != MessageKind::Notice) {
    box.setIcon(QMessageBox::Question);
    const bool cancel = kind == MessageKind::QuestionOrCancel;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | (cancel ? QMessageBox::Cancel : QMessageBox::NoButton));
    // Closing the box is its cancel where it has one, else its no.
    box.setEscapeButton(cancel ? QMessageBox::Cancel : QMessageBox::No);
    const int answer = box.exec();
    return answer == QMessageBox::Yes ? Answer::Yes : answer == QMessageBox::No ? Answer::No : Answer::Cancel;
  }
  box.setIcon(QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return Answer::Ok;
}

std::optional<SaveChoice> QtShell::saveFile(Handle owner, const SaveDialog& d) {
  // Each file type becomes Qt's "Name (*.csv)", shown by its name alone.
  QStringList names, filters;
  for (const FileType& type : fileTypes(d.filter)) {
    names << toQt(type.name);
    filters << toQt(type.name) + QStringLiteral(" (") + toQt(type.pattern) + QLatin1Char(')');
  }
  QFileDialog dialog(widget(owner), toQt(d.title));
  // The proxy is parented to the dialog, which then owns it.
  dialog.setProxyModel(new ChineseFileColumns(&dialog));
  // Qt gives the date column a fixed width that a date in this font may
  // overflow on screen; it follows its dates instead.
  if (auto* details = dialog.findChild<QTreeView*>()) {
    // When no tree view is found, the date column keeps the width Qt gives it.
    details->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
  }
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !d.confirmOverwrite);
  dialog.setNameFilters(filters);
  dialog.setDirectory(QString::fromStdString(d.folder));
  dialog.selectFile(toQt(d.fileName));
  dialog.setDefaultSuffix(toQt(d.defaultExtension));
  // When the folder must exist but does not, a warning naming it is shown and the dialog opens
  // again. Cancelling, or accepting with nothing selected, gives nullopt.
  while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    QString path = dialog.selectedFiles().constFirst();
    // Qt reads a name with a double quote as a list of quoted names and gives
    // one of them; the program is given the name as typed, and refuses it.
    if (const auto* typed = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        typed && typed->text().contains(u'"')) {
      path = dialog.directory().filePath(typed->text());
    }
    const QDir folder = QFileInfo(path).absoluteDir();
    if (!d.folderMustExist || folder.exists()) {
      // With the patterns hidden, Qt 6.4 gives the picked filter by its name.
      const QString picked = dialog.selectedNameFilter();
      // The picked filter is looked up among both the full filters and the bare names, and the
      // larger index is the one found, since indexOf gives -1 on a miss. With filters "CSV
      // (*.csv)" and "Text (*.txt)", a pick of "Text" gives 1, and no match falls back to 0.
      const qsizetype filter = std::max(filters.indexOf(picked), names.indexOf(picked));
      return SaveChoice{path.toStdString(), static_cast<int>(std::max<qsizetype>(filter, 0))};
    }
    QMessageBox::warning(&dialog, dialog.windowTitle(), folder.path());
  }
  return std::nullopt;
}

std::string QtShell::desktopFolder() const {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // Falls back to the home folder when the desktop location does not exist.
  return (QDir(desktop).exists() ? desktop : QDir::homePath()).toStdString();
}

void QtShell::processPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtShell::pause(Millis ms) {
  if (isInterfaceThread()) {
    // On the interface thread the wait keeps handling events so the interface stays live; done
    // never returns true, so only the deadline ends it. Other threads just sleep.
    processEventsUntil([] { return false; }, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

void QtShell::runModal(Handle window, const std::function<bool()>& closed) {
  // The window is added to the modal set and pending changes are flushed before the nested loop.
  // That way apply sets ApplicationModal before the window first shows.
  modalWindows_.insert(window);
  changes_.flush();
  QEventLoop loop;
  QTimer check;
  connect(&check, &QTimer::timeout, &loop, [&] {
    if (closed()) loop.quit();
  });
  // closed is polled every 20 ms, and the loop ends only when it returns true; the window then
  // leaves the modal set.
  check.start(20);
  loop.exec();
  modalWindows_.erase(window);
}

void QtShell::beginSystemMove(Handle window) {
  QWidget* w = widget(window);
  // Nothing happens without a widget or a native window, nor when startSystemMove reports that the
  // window system has taken the move.
  if (!w || !w->windowHandle() || w->windowHandle()->startSystemMove()) return;
  // No window manager takes the move: the window follows the mouse until the
  // button is released.
  drag_ = {window, QCursor::pos() - w->pos()};
}

void QtShell::minimize(Handle window) {
  if (QWidget* w = widget(window)) w->showMinimized();
}

void QtShell::alert(Handle window) {
  const auto call = [this](QWidget* w) {
    QApplication::alert(w);
    if (onAlert) onAlert(w);
  };
  // A nonzero handle alerts that window's widget at once, if it has one; a zero handle waits for
  // the next modal dialog.
  if (window) {
    if (QWidget* w = widget(window)) call(w);
    return;
  }
  // Runs inside the loop of the dialog about to be shown.
  QTimer::singleShot(0, this, [call] {
    if (QWidget* dialog = QApplication::activeModalWidget()) call(dialog);
  });
}

void QtShell::openUrl(const std::string& url) { QDesktopServices::openUrl(QUrl(toQt(url))); }

Size QtShell::screenSize() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, a fixed 1366 by 768 is assumed.
  return screen ? Size{screen->size().width(), screen->size().height()} : Size{1366, 768};
}

}  // namespace platform::window
