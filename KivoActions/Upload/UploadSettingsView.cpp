/*
 * Builds the upload form once and then keeps it in step with the model in both directions. Typing
 * writes into the model's draft, and the model's changed signal runs refresh(), which copies
 * fields, notice, status and button states back to the widgets. The edits are matched to draft
 * values purely by position, so build() and refresh() must list them in the same order. The only
 * state the form owns itself is the saving flag, set by pressSave() and cleared by the model's
 * callback. Showing the form starts a load if none has completed, and hiding it cancels a
 * connection test.
 */
#include "KivoActions/Upload/UploadSettingsView.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Upload/UploadSettingsModel.h"

#include "Platform/Localization.h"
#include "Platform/MainThread.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaLabel.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "PlissaSettings/SettingsRow.h"
#include "PlissaSettings/SettingsSection.h"

#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kivo {

namespace {

// Reads the table from the Qt resources on every call, with no cache. A missing file or malformed
// JSON gives an empty object, which lookup() treats as having no translations.
QJsonObject tableFor(const std::string& language)
{
    QFile file(QString::fromStdString(std::string(":/strings/") + actionsTable + "/" + language + ".json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The English text is itself the key, so changing a label's wording in the code also cuts it off
// from its translations. A missing or non-string entry shows the English text.
std::string lookup(const std::string& language, const char* english)
{
    auto table = tableFor(language);
    auto value = table.value(QString::fromUtf8(english));
    return value.isString() ? value.toString().toStdString() : std::string(english);
}

void styleSecondary(QLabel* label, int pointSize)
{
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, PlissaChrome::inkSecondary().color());
    label->setPalette(palette);
}

QLabel* wrappingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing at rich text, so a translation or example holding angle
    // brackets appears literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// The colour is baked into the pixmap, so the icon keeps it after a later palette change until
// this runs again.
void tintIcon(PlissaLabel* label, PlissaIcon icon, const QColor& color)
{
    label->iconLabel()->setPixmap(QPixmap::fromImage(PlissaSymbolImage::tintedImage(PlissaSymbol(icon), color, 28))
                                      .scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}

std::string UploadSettingsView::resolveLocalizationBundle(const std::optional<std::string>& languageIdentifier)
{
    // The match is exact: "de-AT" looks for de-AT.json alone and, if that is absent, goes to the
    // current language without trying de.json.
    if (languageIdentifier && !languageIdentifier->empty()
        && QFile::exists(QString::fromStdString(std::string(":/strings/") + actionsTable + "/" + *languageIdentifier + ".json")))
        return *languageIdentifier;
    return currentLanguage();
}

std::vector<std::string> UploadSettingsView::localizedLabels(const std::optional<std::string>& languageIdentifier)
{
    MainThread::assertCurrent();
    const std::string language = resolveLocalizationBundle(languageIdentifier);
    std::vector<std::string> labels;
    // These strings must stay equal to the section title, field titles and button texts in
    // build(); otherwise a search term would no longer match what the form shows.
    for (const char* english : { "S3/R2 bucket", "Endpoint", "Bucket", "Access Key ID", "Secret", "Region", "Path prefix",
             "Public URL", "Test connection", "Save" })
        labels.push_back(lookup(language, english));
    return labels;
}

UploadSettingsView::UploadSettingsView(UploadSettingsModel* model, std::optional<std::string> languageIdentifier, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_language(resolveLocalizationBundle(languageIdentifier))
{
    MainThread::assertCurrent();
    // Building comes before connecting and refreshing because refresh() uses the widgets without
    // null checks. The explicit refresh then shows the model's present state without waiting for a
    // signal.
    build();
    connect(model, &UploadSettingsModel::changed, this, &UploadSettingsView::refresh);
    refresh();
}

QString UploadSettingsView::text(const char* english) const
{
    return QString::fromStdString(lookup(m_language, english));
}

// Compares against the translated accessible name, not the visible title: in English the secret is
// found as "Secret Access Key" and the public address as "Public URL base". Gives null when
// nothing matches.
QLineEdit* UploadSettingsView::field(const QString& accessibleName) const
{
    for (auto* edit : m_edits)
        if (edit->accessibleName() == accessibleName)
            return edit;
    return nullptr;
}

void UploadSettingsView::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsSection(text("S3/R2 bucket"), this);
    outer->addWidget(section);
    outer->addStretch(1);

    // Intro and notice.
    auto* head = new QWidget(section);
    auto* headLayout = new QVBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    headLayout->setSpacing(6);
    m_intro = wrappingLabel(text("S3-compatible storage \u00B7 Cloudflare R2 uses region auto"), head);
    styleSecondary(m_intro, 9);
    headLayout->addWidget(m_intro);
    m_notice = new PlissaLabel(QString(), PlissaSymbol(PlissaIcon::info), head);
    m_notice->titleLabel()->setWordWrap(true);
    m_notice->titleLabel()->setTextFormat(Qt::PlainText);
    tintIcon(m_notice, PlissaIcon::info, PlissaChrome::accent().color());
    m_notice->hide();
    headLayout->addWidget(m_notice);
    section->addRow(head);

    // Fields: each edit is bound to one field of the draft.
    struct FieldSpec {
        const char* title;
        const char* accessible;
        // A stacked field puts its edit below the title with a caption under it; the others place
        // the edit inside the settings row. The caption is used only for stacked fields.
        bool stacked;
        bool secure;
        QString placeholder;
        QString caption;
        std::function<std::string&(UploadSettings&)> member; // empty for the secret
    };
    const QString example = QString::fromUtf8(UploadSettings::exampleEndpoint);
    // The order here fixes the positions in m_edits, and the values array in refresh() must follow
    // it. The secret is fourth, so a field inserted before it here needs its value inserted at the
    // same index there.
    std::vector<FieldSpec> fields {
        { "Endpoint", "Endpoint", true, false, example, example, [](UploadSettings& s) -> std::string& { return s.endpoint; } },
        { "Bucket", "Bucket", false, false, "my-bucket", {}, [](UploadSettings& s) -> std::string& { return s.bucket; } },
        { "Access Key ID", "Access Key ID", false, false, text("Required"), {}, [](UploadSettings& s) -> std::string& { return s.accessKeyID; } },
        { "Secret", "Secret Access Key", false, true, text("Stored in the keyring"), {}, {} },
        { "Region", "Region", false, false, "auto", {}, [](UploadSettings& s) -> std::string& { return s.region; } },
        { "Path prefix", "Path prefix", false, false, text("Optional, e.g. uploads"), {}, [](UploadSettings& s) -> std::string& { return s.pathPrefix; } },
        { "Public URL", "Public URL base", true, false, text(publicURLExample), text(publicURLExample),
            [](UploadSettings& s) -> std::string& { return s.publicURLBase; } },
    };
    QPalette placeholderPalette = palette();
    placeholderPalette.setColor(QPalette::PlaceholderText, PlissaChrome::inkMuted().color());

    for (const auto& field : fields) {
        auto* edit = new QLineEdit();
        edit->setPlaceholderText(field.placeholder);
        edit->setAccessibleName(text(field.accessible));
        edit->setPalette(placeholderPalette);
        edit->setClearButtonEnabled(false);
        if (field.secure)
            edit->setEchoMode(QLineEdit::Password);
        // Copied into the handler because the list of specs is local to build() and is gone by the
        // time the user types.
        auto member = field.member;
        // textEdited fires for user input but not for setText(), so the values refresh() writes do
        // not come back to the model as edits.
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& value) {
            if (!m_model)
                return;
            if (member) {
                // The model takes settings as a whole, so the edit changes one member of a fresh
                // copy. Typing in the bucket field leaves the endpoint and the rest as the model
                // holds them.
                UploadSettings draft = m_model->settings();
                member(draft) = value.toStdString();
                m_model->setSettings(draft);
            } else {
                m_model->setSecret(value.toStdString());
            }
        });
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            // Enter follows the button's state, so it does nothing before the draft is loaded or
            // while a save is running.
            if (m_save->isEnabled())
                pressSave();
        });
        m_edits.push_back(edit);

        if (!field.stacked) {
            edit->setMaximumWidth(260);
            edit->setMinimumWidth(200);
            section->addRow(new SettingsRow(text(field.title), std::nullopt, edit));
            continue;
        }
        auto* stack = new QWidget();
        auto* stackLayout = new QVBoxLayout(stack);
        stackLayout->setContentsMargins(0, 0, 0, 0);
        stackLayout->setSpacing(8);
        // The row only carries the title here; an empty widget fills its control slot, since the
        // edit goes on its own line below.
        auto* row = new SettingsRow(text(field.title), std::nullopt, new QWidget());
        row->setContentsMargins(0, 0, 0, 0);
        stackLayout->addWidget(row);
        stackLayout->addWidget(edit);
        auto* caption = wrappingLabel(field.caption, stack);
        caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
        styleSecondary(caption, 9);
        stackLayout->addWidget(caption);
        section->addRow(stack);
    }

    // Footer notes, status line and buttons.
    auto* tail = new QWidget(section);
    auto* tailLayout = new QVBoxLayout(tail);
    tailLayout->setContentsMargins(0, 0, 0, 0);
    tailLayout->setSpacing(10);
    auto* notes = new QWidget(tail);
    auto* notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->setSpacing(3);
    for (const char* note : { "Links are copied after upload. Without a public URL, object keys are copied.",
             "Tip: add a lifecycle rule to abort incomplete multipart uploads after 1 day." }) {
        auto* label = wrappingLabel(text(note), notes);
        styleSecondary(label, 8);
        notesLayout->addWidget(label);
    }
    tailLayout->addWidget(notes);

    m_status = new QStackedWidget(tail);
    m_status->setMinimumHeight(16);
    // The pages are chosen by index in refresh(): 0 idle, 1 testing, 2 connected, 3 failed. They
    // must be added in that order.
    m_status->addWidget(new QWidget()); // idle: a clear area
    auto* testing = new QWidget();
    auto* testingLayout = new QHBoxLayout(testing);
    testingLayout->setContentsMargins(0, 0, 0, 0);
    testingLayout->setSpacing(6);
    auto* spinner = new QProgressBar(testing);
    // Equal minimum and maximum of 0 make Qt draw a busy indicator, as the test reports no
    // progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    testingLayout->addWidget(spinner);
    m_testingText = new QLabel(text("Testing connection\u2026"), testing);
    styleSecondary(m_testingText, 8);
    testingLayout->addWidget(m_testingText);
    testingLayout->addStretch(1);
    m_status->addWidget(testing);
    m_connected = new PlissaLabel(QString(), PlissaSymbol(PlissaIcon::success));
    tintIcon(m_connected, PlissaIcon::success, PlissaChrome::success().color());
    m_connected->titleLabel()->setWordWrap(true);
    m_status->addWidget(m_connected);
    m_failed = new PlissaLabel(QString(), PlissaSymbol(PlissaIcon::error));
    tintIcon(m_failed, PlissaIcon::error, PlissaChrome::danger().color());
    m_failed->titleLabel()->setWordWrap(true);
    m_failed->titleLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->addWidget(m_failed);
    tailLayout->addWidget(m_status);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    m_test = new QPushButton(text("Test connection"), tail);
    m_save = new QPushButton(text("Save"), tail);
    m_save->setDefault(true);
    QPalette accent = m_save->palette();
    accent.setColor(QPalette::Button, PlissaChrome::accent().color());
    accent.setColor(QPalette::ButtonText, Qt::white);
    m_save->setPalette(accent);
    buttons->addWidget(m_test);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    tailLayout->addLayout(buttons);
    section->addRow(tail);

    connect(m_test, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->testConnection();
    });
    connect(m_save, &QPushButton::clicked, this, &UploadSettingsView::pressSave);
}

void UploadSettingsView::pressSave()
{
    if (!m_model || m_saving)
        return;
    // Set before save() is called, so the callback clears the flag even if it runs at once. The
    // refresh disables the button right away, and the check above stops a second save from
    // starting.
    m_saving = true;
    refresh();
    // The save belongs to the model, not to the form: closing the form lets it finish.
    QPointer<UploadSettingsView> self(this);
    // Success and failure end the saving state alike; the form shows an outcome only through the
    // model's status and notice.
    m_model->save([self](bool) {
        if (!self)
            return;
        self->m_saving = false;
        self->refresh();
    });
}

void UploadSettingsView::refresh()
{
    if (!m_model)
        return;
    const auto& settings = m_model->settings();
    const std::string* values[] = { &settings.endpoint, &settings.bucket, &settings.accessKeyID, &m_model->secret(), &settings.region,
        &settings.pathPrefix, &settings.publicURLBase };
    for (std::size_t i = 0; i < m_edits.size(); ++i) {
        QString value = QString::fromStdString(*values[i]);
        // setText() moves the cursor to the end, so it runs only on a real difference. After a
        // letter is typed in the middle of "my-bucket", the model already holds the same text and
        // the cursor stays put.
        if (m_edits[i]->text() != value)
            m_edits[i]->setText(value);
        // Fields stay locked until the draft is loaded, since text typed earlier would be replaced
        // when the loaded draft is applied.
        m_edits[i]->setEnabled(m_model->isLoaded());
    }

    const auto& notice = m_model->notice();
    m_notice->titleLabel()->setText(notice ? QString::fromStdString(*notice) : QString());
    m_notice->setVisible(notice.has_value());

    using Kind = UploadSettingsModel::Status::Kind;
    const auto& status = m_model->status();
    switch (status.kind) {
    case Kind::idle:
        m_status->setCurrentIndex(0);
        break;
    case Kind::testing:
        m_status->setCurrentIndex(1);
        break;
    case Kind::connected:
        m_connected->titleLabel()->setText(QString::fromStdString(status.message));
        m_status->setCurrentIndex(2);
        break;
    case Kind::failed:
        m_failed->titleLabel()->setText(QString::fromStdString(status.message));
        m_status->setCurrentIndex(3);
        break;
    }
    // A running test blocks only another test, and a running save blocks only another save.
    m_test->setEnabled(m_model->isLoaded() && status.kind != Kind::testing);
    m_save->setEnabled(m_model->isLoaded() && !m_saving);
}

void UploadSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once loaded, the draft is kept when the form is hidden and shown again, so unsaved edits are
    // not overwritten by a reload.
    if (m_model && !m_model->isLoaded())
        m_model->load();
}

void UploadSettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only the test is dropped with the form out of sight; a save in progress is left to finish.
    if (m_model)
        m_model->cancelTest();
}

}
