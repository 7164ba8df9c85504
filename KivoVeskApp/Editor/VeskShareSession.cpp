#include "KivoVeskApp/Editor/VeskShareSession.h"

#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "Platform/MainThread.h"
#include "Platform/ProcessLauncher.h"

namespace kivo {

VeskShareSession::VeskShareSession(ProcessLauncher& launcher, Targets targets)
    : m_launcher(&launcher)
    , m_targets(std::move(targets))
{
}

VeskShareSession::~VeskShareSession()
{
    cleanup();
}

std::filesystem::path VeskShareSession::share(VeskEditorModel& model)
{
    MainThread::assertCurrent();
    VeskOutputSnapshot::Snapshot snapshot = VeskOutputSnapshot::writeUploadSnapshot(model);
    m_files.push_back(snapshot.file);
    m_sharedDocuments.insert_or_assign(snapshot.file, std::move(snapshot.document));
    m_model = &model;
    return snapshot.file;
}

void VeskShareSession::shareWith(const VeskShareTarget& target, const std::filesystem::path& file)
{
    MainThread::assertCurrent();
    m_launcher->startDetached(target.title.toStdString(), target.program, target.arguments);
    if (!m_model)
        return;
    // An edit made while the menu was open is not in the shared file.
    auto shared = m_sharedDocuments.find(file);
    if (shared != m_sharedDocuments.end() && shared->second == m_model->document())
        m_model->markOutputCompleted();
}

void VeskShareSession::cleanup()
{
    for (const auto& file : m_files)
        VeskOutputSnapshot::removeUploadSnapshot(file);
    m_files.clear();
    m_sharedDocuments.clear();
}

}
