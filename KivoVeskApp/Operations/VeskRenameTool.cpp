/*
 * Builds the rename editor for the tool sheet and works out its preview. Each edit runs refresh,
 * which reads the fields into RenameOptions, hands them with the files to preview, and puts the
 * resulting lines and the apply state on the sheet. The returned closure reads the same fields
 * again when it is called, so the operation gets what is typed at that moment. The closures hold
 * bare pointers to the widgets and the report, so both must outlive every call of them.
 */
#include "KivoVeskApp/Operations/VeskRenameTool.h"

#include "KivoActions/Rename/RenamePreview.h"
#include "KivoDesign/KivoCheckbox.h"
#include "KivoDesign/KivoTextField.h"
#include "KivoInteraction/ToolSheet/ToolSheetReport.h"
#include "Platform/Localization.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

QString renameToolText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

}

// All files are validated together, because two of them may end up with the same new name. Apply
// needs at least one changed name and no blocking row: with three files, two unchanged and one
// renamed without trouble still allow it, while one blocked row turns it off. An empty list gives
// no change and so no apply.
VeskRenameTool::Preview VeskRenameTool::preview(const std::vector<FileItem>& items, const RenameOptions& options)
{
    Preview shown;
    bool changes = false;
    bool blocked = false;
    // Checked against each other and the folders' names as they are now (a
    // listing per folder: quick for the few files a sheet is opened for).
    std::vector<RenameRow> rows;
    for (std::size_t index = 0; index < items.size(); ++index)
        rows.push_back(RenamePreview::row(items[index], std::int64_t(index), options));
    rows = RenamePreview::validate(std::move(rows));
    for (std::size_t index = 0; index < items.size(); ++index) {
        const RenameRow& row = rows[index];
        const QString old = items[index].url.fileName();
        changes = changes || QString::fromStdString(row.newName) != old;
        blocked = blocked || row.blocksApply();
        // The cut is made here and not in the loop's range, since a blocked fifth file must still
        // turn apply off although its row is not shown.
        if (index < std::size_t(previewRows)) {
            shown.lines.push_back(old + QStringLiteral(" → ") + QString::fromStdString(row.error.value_or(row.newName)));
            shown.refused.push_back(row.blocksApply());
        }
    }
    shown.canApply = changes && !blocked;
    return shown;
}

ToolEditor VeskRenameTool::makeToolEditor(const std::vector<FileItem>& items, ToolSheetReport& report) const
{
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    column->addLayout(form);
    struct Field {
        const char* name;
        const char* label;
        KivoTextField* field = nullptr;
    };
    // The order matters: the code below reaches the fields by position, 0 find, 1 replace, 2
    // prefix, 3 suffix.
    std::vector<Field> fields { { "renameFind", "Find" }, { "renameReplace", "Replace with" }, { "renamePrefix", "Prefix" },
        { "renameSuffix", "Suffix" } };
    for (Field& entry : fields) {
        entry.field = new KivoTextField(editor);
        entry.field->setObjectName(QString::fromLatin1(entry.name));
        form->addRow(new QLabel(renameToolText(entry.label), editor), entry.field);
    }
    auto* numbering = new KivoCheckbox(renameToolText("Add numbers"), editor);
    numbering->setObjectName(QStringLiteral("renameNumbering"));
    column->addWidget(numbering);
    auto* list = new QLabel(editor);
    list->setObjectName(QStringLiteral("renamePreview"));
    list->setTextFormat(Qt::RichText);
    list->setWordWrap(true);
    column->addWidget(list);

    const RenameOptions start = options();
    fields[0].field->lineEdit()->setText(QString::fromStdString(start.find));
    fields[1].field->lineEdit()->setText(QString::fromStdString(start.replace));
    fields[2].field->lineEdit()->setText(QString::fromStdString(start.prefix));
    fields[3].field->lineEdit()->setText(QString::fromStdString(start.suffix));
    numbering->setChecked(start.numbering);
    // Copies the vector, so it must be made after the loop has filled in the field pointers.
    // Starting from the action's own options keeps whatever settings have no field here.
    auto read = [fields, numbering, start] {
        RenameOptions chosen = start;
        chosen.find = fields[0].field->lineEdit()->text().toStdString();
        chosen.replace = fields[1].field->lineEdit()->text().toStdString();
        chosen.prefix = fields[2].field->lineEdit()->text().toStdString();
        chosen.suffix = fields[3].field->lineEdit()->text().toStdString();
        chosen.numbering = numbering->isChecked();
        return chosen;
    };
    ToolSheetReport* sheet = &report;
    auto refresh = [items, read, list, sheet] {
        const Preview shown = preview(items, read());
        QStringList lines;
        for (std::size_t i = 0; i < shown.lines.size(); ++i) {
            // The label shows rich text, so a file named "a<b.png" would be taken for markup if
            // its name were not escaped.
            const QString line = shown.lines[i].toHtmlEscaped();
            lines << (shown.refused[i] ? QStringLiteral("<span style=\"color:%1\">%2</span>").arg(PlissaChrome::danger().color().name(), line) : line);
        }
        if (items.size() > std::size_t(previewRows))
            lines << QStringLiteral("…");
        list->setText(lines.join(QStringLiteral("<br>")));
        sheet->setEnabled(0, shown.canApply);
    };
    // Connected after the starting values are set, so filling the fields does not run a preview
    // for each of them; the single call below draws the first one.
    for (const Field& entry : fields)
        QObject::connect(entry.field->lineEdit(), &QLineEdit::textChanged, editor, refresh);
    QObject::connect(numbering, &QAbstractButton::toggled, editor, refresh);
    refresh();
    // A copy of the action, so the closure does not depend on this tool staying alive.
    auto self = std::make_shared<RenameAction>(*this);
    return { editor, [self, read] { return self->configuredWith(read()); } };
}

}
