#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kivo {

class PlissaLabel;
class UploadSettingsModel;

// The form in which the user describes the storage that uploads go to, tests
// the connection and saves. It edits the model's draft and starts the model's
// operations; it validates and stores nothing itself.
class UploadSettingsView : public QWidget {
    Q_OBJECT
public:
    UploadSettingsView(UploadSettingsModel* model, std::optional<std::string> languageIdentifier = std::nullopt,
        QWidget* parent = nullptr);

    // The language whose table the form's texts come from: the identifier when
    // the module has a table for it, else the current language.
    static std::string resolveLocalizationBundle(const std::optional<std::string>& languageIdentifier);
    // The form's ten search terms, in order.
    static std::vector<std::string> localizedLabels(const std::optional<std::string>& languageIdentifier);

    static constexpr const char* publicURLExample = "Optional, e.g. https://files.example.com";

    bool saving() const { return m_saving; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* testButton() const { return m_test; }
    QLineEdit* field(const QString& accessibleName) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString text(const char* english) const;
    void build();
    void refresh();
    void pressSave();

    QPointer<UploadSettingsModel> m_model;
    std::string m_language;
    bool m_saving = false;

    QLabel* m_intro = nullptr;
    PlissaLabel* m_notice = nullptr;
    QWidget* m_fields = nullptr;
    std::vector<QLineEdit*> m_edits;
    QStackedWidget* m_status = nullptr;
    QLabel* m_testingText = nullptr;
    PlissaLabel* m_connected = nullptr;
    PlissaLabel* m_failed = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_save = nullptr;
};

}
