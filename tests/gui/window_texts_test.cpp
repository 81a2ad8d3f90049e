// Every caption of the window must be readable at the window's design size
// in the program's font: no text cut by its own control, none covered by a
// neighbour.
#include "gui/kirvoUnit1.h"
#include "gui/widgets/program_look.h"
#include "gui/widgets/unthint.h"
#include "gui/widgets/wrap_button.h"
#include "support/scripted_boxes.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

// The program's font for the length of a test; the test program's own
// afterwards.
class ProgramLook {
public:
    // The member initializer saves the font in force before the body runs, so font_ holds the test
    // program's font while the constructor applies the program's look, and the destructor restores
    // it so later tests measure with the usual font.
    ProgramLook() { setUpProgramLook(*qApp); }
    ~ProgramLook() { QApplication::setFont(font_); }
    // Copying is deleted so that the saved font is restored by one destructor only.
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;

private:
    QFont font_ = QApplication::font();
};

// Where a control draws its caption, and the rectangle the caption takes
// there, both in the control's coordinates. Empty for controls without a
// caption of their own.
struct Caption {
    // Empty text means the control has nothing to check, and captionFaults returns no faults for
    // it.
    QString text;
    // The rectangle the control gives its caption.
    QRect room;
    // The rectangle the laid-out caption takes; a fault when it is not inside room.
    QRect used;
};

// Places a box of the text's advance and one line's height inside room by the alignment; a wider
// text sticks out, e.g. advance 120 centred in a room 100 wide starts 10 pixels left of room,
// which contains() then reports.
QRect singleLine(const QFontMetrics& metrics, const QRect& room, Qt::Alignment alignment, const QString& text)
{
    return QStyle::alignedRect(
        Qt::LeftToRight, alignment, QSize(metrics.horizontalAdvance(text), metrics.height()), room);
}

Caption captionOf(QWidget& widget)
{
    const QFontMetrics metrics = widget.fontMetrics();
    // A WrapButton wraps its caption centred in its text area, so boundingRect with word wrap
    // grows the height for extra lines and the width only for a word longer than the area.
    if (auto* button = qobject_cast<WrapButton*>(&widget)) {
        const QRect room = button->textArea();
        return { button->text(), room, metrics.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, button->text()) };
    }
    // The style gives the contents rectangle beside the indicator, where it draws the caption on
    // one left-aligned, vertically centred line.
    if (auto* box = qobject_cast<QCheckBox*>(&widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        return { box->text(), room, singleLine(metrics, room, Qt::AlignLeft | Qt::AlignVCenter, box->text()) };
    }
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        // Empty labels have nothing to cut, and rich text is not measured here.
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
            return {};
        // A negative indent counts as none; e.g. margin 2 and indent 4 narrow the room by 6 on
        // each side and by 2 at top and bottom.
        const int inset = label->margin() + std::max(0, label->indent());
        const QRect room = label->contentsRect().adjusted(inset, label->margin(), -inset, -label->margin());
        const QRect used = label->wordWrap()
            ? metrics.boundingRect(room, static_cast<int>(label->alignment()) | Qt::TextWordWrap, label->text())
            : singleLine(metrics, room, label->alignment(), label->text());
        return { label->text(), room, used };
    }
    // Other controls draw no caption of their own and are skipped.
    return {};
}

// Names a control in failure messages by object name and quoted text property; a control without
// one shows "".
std::string nameOf(const QWidget& widget)
{
    return widget.objectName().toStdString() + " \"" + widget.property("text").toString().toStdString() + "\"";
}

// The faults of one control's caption: cut by the control, or covered by a
// shown sibling that lies above it. The floating panels cover what lies
// under them by design.
std::vector<std::string> captionFaults(QWidget& widget, const std::vector<QWidget*>& panels)
{
    const Caption caption = captionOf(widget);
    if (caption.text.isEmpty())
        return {};
    std::vector<std::string> faults;
    // Reported as, for example, "needs 130x17, has 120x17".
    if (!caption.room.contains(caption.used))
        faults.push_back(nameOf(widget) + " needs " + std::to_string(caption.used.width()) + "x"
            + std::to_string(caption.used.height()) + ", has " + std::to_string(caption.room.width()) + "x"
            + std::to_string(caption.room.height()));
    QWidget* parent = widget.parentWidget();
    // A control without a parent has no siblings that could cover it.
    if (parent == nullptr)
        return faults;
    // Sibling geometry is in the parent's coordinates, so the caption is moved by the control's
    // position first.
    const QRect usedInParent = caption.used.translated(widget.pos());
    const QObjectList& siblings = parent->children();
    // Only children after this one in the parent's list are checked, since later siblings are
    // painted on top of earlier ones.
    for (qsizetype i = siblings.indexOf(&widget) + 1; i < siblings.size(); ++i) {
        auto* above = qobject_cast<QWidget*>(siblings[i]);
        // Only the caption's rectangle counts, so a sibling overlapping the blank part of a
        // control is no fault; hidden widgets, windows and the floating panels are passed over.
        if (above != nullptr && !above->isHidden() && !above->isWindow()
            && std::find(panels.begin(), panels.end(), above) == panels.end()
            && above->geometry().intersects(usedInParent))
            faults.push_back(nameOf(widget) + " is covered by " + above->objectName().toStdString());
    }
    return faults;
}

// Members are built in order: the look first so the form is made in the program's font, and the
// folder before the form that takes its path.
class WindowTextsTest : public ::testing::Test {
protected:
    ProgramLook look;
    TempDir dir;
    ScriptedBoxes boxes;
    TForm1 form { dir.path() + "/", { "kirvo2" } };
};

TEST_F(WindowTextsTest, EveryCaptionOfEveryPageAndPanelIsWhole)
{
    // The window is shown so its layouts give the geometry a user would see.
    form.show();
    const std::vector<QWidget*> panels { form.dxContainer8, form.dxContainer16, form.dxConMail,
        form.Dxconexceptionprocess, form.dxContainer12 };
    // The floating panels are shown so their captions are measured too.
    for (QWidget* panel : panels)
        panel->show();
    std::vector<std::string> faults;
    for (int page = 0; page < form.PageControl1->count(); ++page) {
        form.PageControl1->setCurrentIndex(page);
        // Switching pages and processing events lets the new page lay itself out before it is
        // measured.
        QCoreApplication::processEvents();
        for (QWidget* widget : form.PageControl1->widget(page)->findChildren<QWidget*>())
            for (const std::string& fault : captionFaults(*widget, panels))
                faults.push_back(fault);
    }
    // The rest of the window, outside the pages, is walked once.
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // The pages were walked above; the dialogs are windows of their own.
        if (form.PageControl1->isAncestorOf(widget) || widget->window() != &form)
            continue;
        for (const std::string& fault : captionFaults(*widget, panels))
            faults.push_back(fault);
    }
    std::string all;
    for (const std::string& fault : faults)
        all += fault + "\n";
    // All faults are gathered into one message so a single run shows every one.
    EXPECT_TRUE(faults.empty()) << all;
}

TEST_F(WindowTextsTest, ButtonsThatAddAndReturnShowTheirCaptionOnOneLine)
{
    form.show();
    // These six buttons must fit their caption on one line: its advance may not exceed the text
    // area's width, so word wrap never breaks it.
    for (WrapButton* button :
        { form.dxButton5, form.dxButton15, form.dxButton8, form.dxButton16, form.dxButton11, form.dxButton17 })
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->textArea().width())
            << nameOf(*button);
}

TEST_F(WindowTextsTest, HintsKeepTheLinesTheirTextGivesAndWrapLongLinesAtWordEnds)
{
    TAppHintWindow hint;
    const QString paragraph = form.OptWriteWaitMinutes->toolTip();
    // The tooltip is one paragraph, so any further lines in the hint come from wrapping.
    ASSERT_FALSE(paragraph.contains('\n'));
    hint.activateHint(QPoint(10, 10), paragraph, 30000);
    EXPECT_LE(hint.width(), hint.CalcHintRect(400, paragraph).width()) << "a readable width";
    // A height above two line spacings shows the paragraph was wrapped over several lines.
    EXPECT_GT(hint.height(), 2 * hint.fontMetrics().lineSpacing());

    for (QWidget* widget : form.dxConMail->findChildren<QWidget*>()) {
        const QString text = widget->toolTip();
        if (!text.contains('\n'))
            continue;
        hint.activateHint(QPoint(10, 10), text, 30000);
        // Lines given by the text are newlines plus one; the height may hold just those plus a
        // fixed 9 pixels, e.g. 3 lines at spacing 17 allow at most 60, so no line was wrapped
        // further.
        const int lines = static_cast<int>(text.count('\n')) + 1;
        EXPECT_LE(hint.height(), lines * hint.fontMetrics().lineSpacing() + 2 + 6 + 1) << nameOf(*widget);
    }
}

// Every text the user can read in the window, its dialogs and its menus
// speaks of the program, never of how it was made, and its example paths are
// paths of this system.
TEST_F(WindowTextsTest, EveryTextSpeaksOfTheProgramAsItRunsHere)
{
    // Matches a drive letter followed by a colon and a backslash, such as C:\.
    const QRegularExpression otherSystemPath(QStringLiteral("\\b[A-Za-z]:\\\\"));
    // Whole words only and case-insensitive, so "Designer" or "redesign" pass but "Design" fails.
    const QRegularExpression making(QStringLiteral("\\b(design|designs|designed|implementer|implementation)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<std::pair<std::string, QString>> texts;
    const char* properties[] = { "toolTip", "statusTip", "whatsThis", "text", "placeholderText", "windowTitle", "title",
        "accessibleName", "accessibleDescription" };
    std::vector<QObject*> objects { &form };
    for (QObject* child : form.findChildren<QObject*>())
        objects.push_back(child);
    for (QObject* object : objects) {
        for (const char* property : properties) {
            const QVariant value = object->property(property);
            if (value.canConvert<QString>())
                texts.emplace_back(object->objectName().toStdString() + "." + property, value.toString());
        }
        // Combo box items and table headings are not properties, so they are read apart.
        if (auto* box = qobject_cast<QComboBox*>(object))
            for (int i = 0; i < box->count(); ++i)
                texts.emplace_back(box->objectName().toStdString() + " item", box->itemText(i));
        if (auto* grid = qobject_cast<QTableWidget*>(object))
            for (int column = 0; column < grid->columnCount(); ++column)
                if (const QTableWidgetItem* heading = grid->horizontalHeaderItem(column))
                    texts.emplace_back(grid->objectName().toStdString() + " heading", heading->text());
    }
    texts.emplace_back("tray", form.RxTrayIcon1->toolTip());
    // More than 200 texts proves the walk found the window's texts; an empty list would pass the
    // checks below for nothing.
    ASSERT_GT(texts.size(), 200u);
    for (const auto& [where, text] : texts) {
        EXPECT_FALSE(making.match(text).hasMatch()) << where << ": " << text.toStdString();
        EXPECT_FALSE(otherSystemPath.match(text).hasMatch()) << where << ": " << text.toStdString();
    }
}

} // namespace
