#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/Editor/VeskColourPaletteView.h"
#include "KivoVeskApp/Editor/VeskSaveAsPanel.h"
#include "KivoVeskApp/Editor/VeskStyleBar.h"
#include "KivoVeskApp/Editor/VeskToolbar.h"
#include "KivoVeskApp/Editor/VeskUploadToast.h"
#include "KivoVeskApp/Shell/VeskAppStrings.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "Platform/Localization.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

namespace kivo {
namespace {

// Every text a widget and its children show, as the user or a screen reader
// meets them: titles, labels, button texts, placeholders, tooltips,
// accessible names, list entries and the entries of the menus the bars open.
QStringList shownTexts(QWidget& root)
{
    QStringList texts { root.windowTitle() };
    QList<QWidget*> widgets { &root };
    widgets += root.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        texts << widget->toolTip() << widget->accessibleName();
        if (const auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (const auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        if (const auto* field = qobject_cast<QLineEdit*>(widget))
            texts << field->placeholderText();
        if (const auto* list = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < list->count(); ++i)
                texts << list->itemText(i);
        if (auto* control = qobject_cast<VeskBarMenu*>(widget)) {
            const std::unique_ptr<QMenu> menu = control->buildMenu();
            for (const QAction* action : menu->actions())
                texts << action->text();
        }
    }
    return texts;
}

struct EditorLanguageCase {
    const char* window;
    std::function<QStringList(VeskEditorWindowController&)> texts;
    QStringList same; // texts that read alike in both languages (names, units, formats)
};

class VeskEditorLanguage : public test::EditorWindowTest {
protected:
    void TearDown() override
    {
        setLanguageOverride("");
        EditorWindowTest::TearDown();
    }

    QStringList textsIn(const char* language, const EditorLanguageCase& testCase)
    {
        setLanguageOverride(language);
        auto& controller = openFile({ 900, 600 });
        settle();
        QStringList texts = testCase.texts(controller);
        controller.window()->close();
        settle();
        setLanguageOverride("");
        return texts;
    }
};

// With the system in Vietnamese every bar, popover, panel and toast of the
// editor reads in Vietnamese: no text it shows, and no name it gives a screen
// reader, is the English one.
TEST_F(VeskEditorLanguage, EveryPartSpeaksTheUsersLanguage)
{
    loadVeskAppStrings();
    const QString link = QStringLiteral("https://filebin.net/8xq2m4n7k1p0zr5t6w3y");
    const std::vector<EditorLanguageCase> cases {
        { "window with its toolbar, style, crop and bottom bars",
            [](VeskEditorWindowController& controller) { return shownTexts(*controller.window()); },
            { "shot.png[*]", "Emoji", "Emoji (E)", "XL", "px" } },
        { "more style options",
            [](VeskEditorWindowController& controller) { return shownTexts(*controller.toolbar().styleBar()->morePopover()); },
            { "pt", "XL" } },
        { "colour palette",
            [](VeskEditorWindowController& controller) {
                return shownTexts(*controller.toolbar().styleBar()->palette());
            },
            {} },
        { "save as panel",
            [](VeskEditorWindowController& controller) {
                controller.saveAs(Qt::NoModifier);
                VeskSaveAsPanel* panel = controller.saveAsPanel();
                // The file browser above the accessory is Qt's own.
                QStringList texts = shownTexts(*panel->accessory());
                texts << panel->windowTitle();
                panel->reject();
                return texts;
            },
            { "PNG", "JPEG", "HEIC", "WEBP" } },
        { "upload toast",
            [link](VeskEditorWindowController& controller) {
                VeskUploadToast toast(link, controller.window());
                return shownTexts(toast) << toast.title();
            },
            { link } },
    };
    const QRegularExpression words(QStringLiteral("[A-Za-z]{2,}"));
    for (const auto& testCase : cases) {
        const QStringList english = textsIn("en", testCase);
        const QStringList vietnamese = textsIn("vi", testCase);
        ASSERT_EQ(english.size(), vietnamese.size()) << testCase.window;
        int translated = 0;
        for (qsizetype i = 0; i < english.size(); ++i) {
            if (!english[i].contains(words) || testCase.same.contains(english[i]))
                continue;
            EXPECT_NE(vietnamese[i], english[i]) << testCase.window << ": left in English: " << english[i].toStdString();
            ++translated;
        }
        EXPECT_GT(translated, 0) << testCase.window;
    }
}

}
}
