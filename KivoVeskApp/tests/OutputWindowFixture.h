#pragma once

#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace kivo::test {

// What the window tests of the editor and of the review share: in-memory
// preferences whose quick-save folder is a temporary one, and the alerts the
// windows show.
class OutputWindowTest : public ::testing::Test {
protected:
    // Outputs keep the window open unless a test asks otherwise.
    void saveQuicklyIntoTheTestFolder()
    {
        std::filesystem::create_directories(saves());
        VeskSettingsStore(*defaults).setQuickSaveFolder(saves());
        for (auto kind : { VeskOutputKind::copy, VeskOutputKind::save, VeskOutputKind::drag })
            defaults->setBool(VeskSettingsStore::closeAfterKey(kind), false);
    }

    std::filesystem::path saves() const { return folder.path() / "saves"; }

    // The visible message boxes, the alerts.
    static std::vector<QMessageBox*> visibleAlerts()
    {
        std::vector<QMessageBox*> alerts;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                alerts.push_back(box);
        }
        return alerts;
    }

    static void click(QMessageBox& alert, const QString& title)
    {
        for (QAbstractButton* button : alert.buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    TemporaryFolder folder;
};

}
