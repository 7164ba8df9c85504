#include "KivoEngines/EngineStagedOutput.h"

namespace kivo {

EngineStagedOutput::EngineStagedOutput(const QUrl& source, OutputNamer::Naming naming)
    : m_source(source)
    , m_naming(std::move(naming))
    , m_work(engineResultFolder(engineLocalPath(source), m_naming.folder))
    , m_path(m_work.newOutputFile(m_source, m_naming))
{
}

QUrl EngineStagedOutput::place() const
{
    return OutputPlacer::place(engineFileUrl(m_path), m_source, m_naming);
}

}
