/*
 * Builds the main window and keeps its outer size fixed. It also switches between the tab-less
 * pages and the overlay panels that the navigation buttons show and hide. The constructor runs in
 * order: resources, designer UI, extra controls and subsystems, handler connections, settings
 * loading in FormCreate, then the process dialogs. A settings file that throws stops FormCreate
 * but not the window. Each frame or state change refits the client area, so the framed window is
 * 470 high and at least 760 wide. A close request hides the window or ends the program, depending
 * on whether a system tray exists.
 */
#include "gui/kirvoUnit1.h"

#include "core/settings/config_store.h"
#include "core/settings/options_file.h"
#include "core/watch/Shellnotify.h"
#include "core/watch/new_file_queue.h"
#include "gui/actions/action_list.h"
#include "gui/bitmap/dib_image.h"
#include "gui/settings/settings_controls.h"
#include "gui/watch/log_memo.h"
#include "gui/watch/queue_list.h"
#include "gui/widgets/anchors.h"
#include "gui/widgets/button_only_pages.h"
#include "gui/widgets/guarded_slot.h"
#include "gui/widgets/maker_web_page.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/unthint.h"
#include "platform/file_system.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QUrl>

namespace {

// Width of a page of the page control as placed at design.
constexpr int designPageWidth = 645;

// The window's outer size, frame included: its height is fixed, its width
// may grow.
constexpr int designOuterWidth = 760;
constexpr int designOuterHeight = 470;

} // namespace

// Pictures live in a static library, whose resources must be registered.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

TForm1::TForm1(std::string applicationDirectory, QStringList arguments, QWidget* parent)
    : QMainWindow(parent)
    , applicationDirectory_(std::move(applicationDirectory))
    , arguments_(std::move(arguments))
{
    // Controls and subsystems must exist before handlers are connected and before FormCreate loads
    // settings into them.
    initResources();
    setupUi(this);
    createComponents();
    connectHandlers();
    // Errors that no box shows (nobody at the screen, or a box already
    // open) go to the log.
    setErrorSink([this](const std::string& text) { AddToLog(text); });
    try {
        FormCreate();
    } catch (const std::exception& e) {
        // A settings file that cannot be read ends the start-up steps; the
        // window still comes up with the values it has.
        reportLoadError(e.what());
    }
    // Runs whether or not FormCreate finished.
    createProcessDialogs();
}

TForm1::~TForm1()
{
    // The sink's lambda captures `this`, so it is cleared before the window's members go away.
    setErrorSink({});
    // The folder model asks the icon provider until it is gone.
    delete folderModel_;
}

void TForm1::reportLoadError(const std::string& error)
{
    // If writing the text to the log throws, the box is still shown, and is told the log does not
    // hold it.
    const std::string text = configStore_->loadErrorText(error);
    bool logged = true;
    try {
        AddToLog(text);
    } catch (const std::exception&) {
        logged = false;
    }
    showErrorBox(this, "Kirvo2", text, logged);
}

void TForm1::createComponents()
{
    // Asks for a caption without a maximise button (window managers that
    // decide the buttons themselves may still draw one). It keeps the
    // minimise button, because without a tray minimising is how it hides; the
    // close button comes from the desktop either way, and closeEvent handles
    // it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/kirvo2/kirvo2.png")));
    fitOuterSize();
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->showMessage(QStringLiteral("Kirvo 2 Started"));

    // Pages are reached only through buttons, so the tab bar is hidden.
    PageControl1->tabBar()->hide();
    new ButtonOnlyPages(*PageControl1);
    Loggen->setPlainText(QStringLiteral("\n\n"));
    ActionList::setUp(*VLEDIT1);
    StringGrid1->setColumnWidth(0, 326);
    StringGrid1->setColumnWidth(1, 210);
    StringGrid1->setColumnWidth(2, 97);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(16);
    Splitter1->setSizes({ 488, 153 });

    // The order fixes each icon's index in ImageList1, which FormCreate uses. For example,
    // glyph_main is 0 for dxButton20 and glyph_mail is 8 for dxButton29.
    const char* glyphs[] = { "glyph_main", "glyph_process", "glyph_file", "glyph_app", "glyph_services", "glyph_stop",
        "glyph_start", "glyph_add_dir", "glyph_mail" };
    for (const char* name : glyphs)
        ImageList1.append(QIcon(QStringLiteral(":/kirvo2/%1.png").arg(QLatin1String(name))));
    // Four tray frames: the icon starts on frame 0 and the animation steps through them.
    for (int i = 0; i < 4; ++i)
        trayFrames_.append(QIcon(QStringLiteral(":/kirvo2/tray%1.png").arg(i)));
    dxButton7->setIcon(QIcon(QStringLiteral(":/kirvo2/processes.png")));
    dxButton7->setIconSize(QSize(16, 16));
    FilterHeaderPicture->setPixmap(loadPicturePixmap(":/kirvo2/filter.zbm"));
    AboutPicture->setPixmap(loadPicturePixmap(":/kirvo2/about.zbm"));
    URLLabel2->setURL(QString::fromLatin1(MakerWebPage));
    AboutLink->setURL(QString::fromLatin1(MakerWebPage));

    trayAnimation_.setInterval(1000);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Show1 = PopupMenu1->addAction(QStringLiteral("Show"));
    Hide1 = PopupMenu1->addAction(QStringLiteral("Hide"));
    // A disabled action with dashes stands in as a separator line.
    N2 = PopupMenu1->addAction(QStringLiteral("------------------"));
    N2->setEnabled(false);
    ExitKirvo21 = PopupMenu1->addAction(QStringLiteral("Exit Kirvo2"));
    RxTrayIcon1 = new QSystemTrayIcon(trayFrames_.front(), this);
    RxTrayIcon1->setObjectName("RxTrayIcon1");
    RxTrayIcon1->setToolTip(QStringLiteral("Kirvo 2"));
    RxTrayIcon1->setContextMenu(PopupMenu1);
    RxTrayIcon1->show();

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName("PopupMenu2");
    AddaAction1 = PopupMenu2->addAction(QStringLiteral("Add Action"));
    PopupService = new QMenu(this);
    PopupService->setObjectName("PopupService");
    Refresh1 = PopupService->addAction(QStringLiteral("Refresh"));
    N1 = PopupService->addAction(QStringLiteral("-------------------------------------------"));
    N1->setEnabled(false);
    Monitorandstartthisserviceifstopped1 = PopupService->addAction(QStringLiteral("Start this service if it stoppes"));
    Monitorandstartthisserviceifstopped1->setToolTip(QStringLiteral("Start service if it stoppes"));

    createDirectoryChooser();

    memoLog_ = std::make_unique<MemoLog>(*Loggen, LogLinesLabel);

    // Widgets placed on a page are given designPageWidth, the page's width at design.
    auto* anchors = new RightAnchors(this);
    anchors->stretch(dxContainer1, 752);
    anchors->stretch(PageControl1, 739);
    anchors->follow(TFrame1, 739);
    anchors->follow(dxContainer16, 739);
    anchors->stretch(Mondirs, designPageWidth);
    anchors->stretch(VLEDIT1, designPageWidth);
    for (QWidget* w : { static_cast<QWidget*>(dxButton37), static_cast<QWidget*>(dxButton43),
             static_cast<QWidget*>(dxButton45), static_cast<QWidget*>(dxButton3), static_cast<QWidget*>(dxButton10),
             static_cast<QWidget*>(dxButton4), static_cast<QWidget*>(TestOnFileButton) })
        anchors->follow(w, designPageWidth);
    for (QWidget* w :
        { static_cast<QWidget*>(dxButton36), static_cast<QWidget*>(dxButton34), static_cast<QWidget*>(dxButton35),
            static_cast<QWidget*>(dxButton18), static_cast<QWidget*>(Label13), static_cast<QWidget*>(dxButton19) })
        anchors->follow(w, designPageWidth);
    anchors->stretch(Splitter1, designPageWidth);
    anchors->stretch(StringGrid1, designPageWidth);
    anchors->stretch(ListBox4, designPageWidth);

    createSubsystemComponents();
}

void TForm1::createSubsystemComponents()
{
    // ConfigStore needs the settings controls, and the options file path comes from ConfigStore,
    // so this order is fixed. The watch components come last.
    settingsControls_ = std::make_unique<SettingsControls>(*this);
    configStore_ = std::make_unique<ConfigStore>(*settingsControls_, applicationDirectory_);
    options_ = std::make_unique<OptionsFile>(configStore_->pathOf(OptionsFile::FileName));
    createWatchComponents();
}

void TForm1::connectHandlers()
{
    connectMonitorHandlers();
    connectNavigationHandlers();
    connectActionHandlers();
    connectMailHandlers();
    connectServiceHandlers();
    connectStartupHandlers();
}

void TForm1::FormCreate()
{
    dxButton20->setIcon(ImageList1[0]);
    dxButton22->setIcon(ImageList1[1]);
    dxButton21->setIcon(ImageList1[2]);
    dxButton23->setIcon(ImageList1[3]);
    Services->setIcon(ImageList1[4]);
    dxButton14->setIcon(ImageList1[5]);
    dxButton1->setIcon(ImageList1[6]);
    dxButton37->setIcon(ImageList1[7]);
    dxButton29->setIcon(ImageList1[8]);
    createServiceManager();
    setApplicationHintTiming(50, 30000);
    // The Config folder is created before stale temporary files are removed and before settings
    // are loaded from it.
    makeDirectory(applicationDirectory_ + "Config");
    PageControl1->setCurrentIndex(0);
    configStore_->removeStaleTemporaryFiles(applicationDirectory_);
    // Options load before the settings. If loadSettings throws, the panel moves and the watched
    // services after it are skipped.
    loadOptions();
    configStore_->loadSettings();
    Dxconexceptionprocess->move(78, Dxconexceptionprocess->y());
    dxContainer16->move(78, dxContainer16->y());
    configStore_->loadWatchedServices();
}

bool TForm1::startedInMonitorMode() const
{
    // True only when the first argument after the program name is MONITOR, in any case. For
    // example, "kirvo2 monitor" matches, but "kirvo2 x monitor" does not.
    return arguments_.size() > 1 && arguments_.at(1).toUpper() == QLatin1String("MONITOR");
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    fitOuterSize();
    // Spontaneous show events come from the window system rather than from a show call, so
    // FormShow runs only for shows the program asks for.
    if (!event->spontaneous())
        FormShow();
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Only window state changes refit the size and may count as a show.
    if (event->type() != QEvent::WindowStateChange)
        return;
    fitOuterSize();
    // Restoring the minimised window shows it as much as a show does. A
    // hidden window gets its show event when it is shown instead.
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (change->oldState().testFlag(Qt::WindowMinimized) && !isMinimized() && isVisible()) {
        // Restored by the user: the first tick leaves it shown.
        hideAtFirstTick_ = false;
        guarded(this, &TForm1::FormShow)();
    }
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    fitOuterSize();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    fitOuterSize();
    CenterPanels();
}

void TForm1::fitOuterSize()
{
    // The frame is known once the window manager has framed the window; it
    // moves or resizes the window then, and the client area is fitted anew.
    // A minimised window waits: resizing it would restore it.
    const QSize frame = frameGeometry().size() - geometry().size();
    // Nothing changes while the frame is the one last applied, or while the window is minimised.
    if (appliedFrame_ == frame || isMinimized())
        return;
    // The first fit starts from the design width, 760. Later fits keep the current outer width:
    // client width plus the old frame.
    const int outerWidth = appliedFrame_ ? width() + appliedFrame_->width() : designOuterWidth;
    // Recorded before the resize, so a call that the resize leads back here sees the same frame
    // and returns.
    appliedFrame_ = frame;
    // For example, take a frame of 16x39. The client height is 470-39=431 and the minimum client
    // width is 760-16=744. Then a frame of 10x30 at client width 800 gives an outer width of 816,
    // a client height of 440, and a resize to max(750, 806)=806.
    const int clientHeight = designOuterHeight - frame.height();
    const int minimumClientWidth = designOuterWidth - frame.width();
    setMinimumSize(minimumClientWidth, clientHeight);
    setMaximumHeight(clientHeight);
    resize(std::max(minimumClientWidth, outerWidth - frame.width()), clientHeight);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A close the program asked for itself through endNow is let through.
    if (ending_) {
        event->accept();
        return;
    }
    // The desktop gives the window a close button that the design does not
    // have. Closing never ends the program unasked: with a tray it hides the
    // window like "HIDE" and monitoring goes on; without one there would be
    // no way back, so it ends the program like "END Kirvo2".
    event->ignore();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        guarded(this, &TForm1::dxButton25Click)();
    else
        guarded(this, &TForm1::dxButton24Click)();
}

// ---------------------------------------------------------------- navigation

void TForm1::connectNavigationHandlers()
{
    // All four buttons lead to the main page, page 0.
    for (QPushButton* b : { static_cast<QPushButton*>(dxButton20), static_cast<QPushButton*>(dxButton36),
             static_cast<QPushButton*>(dxButton34), static_cast<QPushButton*>(dxButton35) })
        connect(b, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton20Click));
    connect(Services, &QPushButton::clicked, this, guarded(this, &TForm1::ServicesClick));
    connect(dxButton29, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton29Click));
    connect(dxButton30, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton29Click));
    connect(URLLabel5, &TURLLabel::clicked, this, guarded(this, &TForm1::URLLabel5Click));
    connect(dxButton46, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton46Click));
    connect(dxButton50, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton46Click));
    for (TURLLabel* l : { URLLabel1, URLLabel3, URLLabel4 })
        connect(l, &TURLLabel::clicked, this, guarded(this, &TForm1::URLLabel1Click));
    connect(dxButton47, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton47Click));
    connect(dxButton48, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton48Click));
    connect(dxToolButton4, &QToolButton::clicked, this, guarded(this, &TForm1::dxToolButton4Click));
    connect(dxButton45, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton45Click));
    connect(AddaAction1, &QAction::triggered, this, guarded(this, &TForm1::AddaAction1Click));
    // The menu's position arrives in viewport coordinates and is mapped to the screen from the
    // viewport.
    connect(VLEDIT1, &QWidget::customContextMenuRequested, this,
        guarded(this, [this](const QPoint& at) { PopupMenu2->popup(VLEDIT1->viewport()->mapToGlobal(at)); }));
    connect(dxButton21, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton21Click));
    connect(dxButton22, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton22Click));
    connect(dxButton23, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton23Click));
    connect(dxButton44, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton44Click));
    connect(dxToolButton3, &QToolButton::clicked, this, guarded(this, &TForm1::dxToolButton3Click));
    connect(dxToolButton1, &QToolButton::clicked, this, guarded(this, &TForm1::dxToolButton1Click));
    connect(dxToolButton5, &QToolButton::clicked, this, guarded(this, &TForm1::dxToolButton5Click));
    connect(URLLabel2, &TURLLabel::clicked, this, guarded(this, &TForm1::URLLabel2Click));
    connect(AboutLink, &TURLLabel::clicked, this, guarded(this, &TForm1::URLLabel2Click));
}

void TForm1::dxButton20Click()
{
    PageControl1->setCurrentIndex(0);
    // The mail panel is an overlay on any page, so leaving for the main page hides it.
    if (!dxConMail->isHidden())
        dxConMail->hide();
}

void TForm1::dxButton29Click()
{
    // The Add action panel is closed first, so only the mail panel shows.
    dxContainer8->hide();
    CenterPanels();
    dxConMail->show();
    dxConMail->raise();
}

void TForm1::URLLabel5Click()
{
    dxButton29Click();
}

void TForm1::dxButton46Click()
{
    CenterPanels();
    // Shown and raised only when hidden; a visible panel is just re-centred.
    if (Dxconexceptionprocess->isHidden()) {
        Dxconexceptionprocess->show();
        Dxconexceptionprocess->raise();
    }
}

void TForm1::URLLabel1Click()
{
    Dxconexceptionprocess->show();
    Dxconexceptionprocess->raise();
}

void TForm1::dxButton47Click()
{
    dxContainer16->show();
    dxContainer16->raise();
}

void TForm1::dxButton48Click()
{
    dxContainer16->hide();
}

void TForm1::dxToolButton4Click()
{
    dxContainer16->hide();
}

void TForm1::dxButton45Click()
{
    CenterPanels();
    dxContainer8->show();
    dxContainer8->raise();
}

void TForm1::AddaAction1Click()
{
    dxContainer8->show();
    dxContainer8->raise();
}

void TForm1::dxButton21Click()
{
    // Each choice on the Add action panel closes it and opens one page. dxButton21 opens page 2,
    // dxButton22 page 1 and dxButton23 page 3.
    dxContainer8->hide();
    PageControl1->setCurrentIndex(2);
}

void TForm1::dxButton22Click()
{
    dxContainer8->hide();
    PageControl1->setCurrentIndex(1);
}

void TForm1::dxButton23Click()
{
    dxContainer8->hide();
    PageControl1->setCurrentIndex(3);
}

void TForm1::dxButton44Click()
{
    dxContainer8->hide();
}

void TForm1::dxToolButton3Click()
{
    dxContainer8->hide();
}

void TForm1::dxToolButton1Click()
{
    dxConMail->hide();
}

void TForm1::dxToolButton5Click()
{
    if (!Dxconexceptionprocess->isHidden())
        Dxconexceptionprocess->hide();
}

void TForm1::URLLabel2Click()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(MakerWebPage)));
}

void TForm1::CenterPanels()
{
    // The centre is half of the outer width plus 80. For example, an outer width of 760 gives a
    // centre of 420, so a 400-wide panel moves to x=220. Each panel keeps its y.
    const int c = (frameGeometry().width() + 80) / 2;
    for (QWidget* panel : { static_cast<QWidget*>(dxContainer8), static_cast<QWidget*>(dxConMail),
             static_cast<QWidget*>(Dxconexceptionprocess) })
        panel->move(c - panel->width() / 2, panel->y());
}
