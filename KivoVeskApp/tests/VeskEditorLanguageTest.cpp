#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/Editor/VeskColourPaletteView.h"
#include "KivoVeskApp/Editor/VeskSaveAsPanel.h"
#include "KivoVeskApp/Editor/VeskStyleBar.h"
#include "KivoVeskApp/Editor/VeskToolbar.h"
#include "KivoVeskApp/Editor/VeskUploadToast.h"
#include "KivoVeskApp/Shell/VeskAppStrings.h"
#include "KivoVeskApp/Shell/VeskQtTranslations.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "Platform/Localization.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QFile>
#include <QtCore/QLibraryInfo>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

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
        installQtTranslations();
        EditorWindowTest::TearDown();
    }

    // As the app starts in `language`: its own tables and Qt's texts.
    QStringList textsIn(const char* language, const EditorLanguageCase& testCase)
    {
        setLanguageOverride(language);
        installQtTranslations();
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
                // Qt's file browser above the accessory included: its
                // labels, buttons, tooltips and the file name field's menu.
                QStringList texts = shownTexts(*panel);
                const std::unique_ptr<QMenu> menu(panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->createStandardContextMenu());
                for (const QAction* action : menu->actions())
                    texts << action->text();
                panel->reject();
                // The folders it shows are the user's names.
                texts.removeIf([](const QString& text) { return text.startsWith(u'/'); });
                return texts;
            },
            { "PNG", "JPEG", "HEIC", "WEBP", "PNG (*.png)" } },
        { "custom colour dialog",
            [](VeskEditorWindowController& controller) {
                VeskColourPaletteView& palette = *controller.toolbar().styleBar()->palette();
                palette.openCustom();
                QStringList texts = shownTexts(*palette.customDialog());
                palette.customDialog()->close();
                return texts;
            },
            { "&HTML:", "OK" } },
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


// An alert's standard buttons read in the language the app starts in: Qt's
// own translation where the system has it (German), the app's where Qt ships
// none (Vietnamese), and English stays English.
TEST(VeskQtTranslations, StandardButtonsFollowTheInterfaceLanguage)
{
    struct Case {
        const char* language;
        QString cancel;
        QString save;
        bool fromQt;
    };
    const Case cases[] {
        { "vi", QStringLiteral("H\u1ee7y"), QStringLiteral("L\u01b0u"), false },
        { "en", QStringLiteral("Cancel"), QStringLiteral("Save"), false },
        // Last: without Qt's translations (qt6-translations-l10n) it skips the rest.
        { "de", QStringLiteral("Abbrechen"), QStringLiteral("Speichern"), true },
    };
    const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        if (c.fromQt) {
            const QString qm = qtTranslations + QStringLiteral("/qtbase_%1.qm").arg(QLatin1String(c.language));
            SKIP_OR_FAIL_WITHOUT_PEER(QFile::exists(qm), ("Qt's translation " + qm.toStdString()).c_str());
        }
        setLanguageOverride(c.language);
        installQtTranslations();
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Kivo Vesk"), QStringLiteral("x"), QMessageBox::Save | QMessageBox::Cancel);
        EXPECT_EQ(alert.button(QMessageBox::Cancel)->text(), c.cancel);
        EXPECT_EQ(alert.button(QMessageBox::Save)->text(), c.save);
    }
    setLanguageOverride("");
    installQtTranslations();
}
}
}
