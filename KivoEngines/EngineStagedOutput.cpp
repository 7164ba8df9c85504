/*
 * Stages one output beside its target under the same file name, then lets OutputPlacer choose the
 * final name from the source and naming.
 */
#include "KivoEngines/EngineStagedOutput.h"

namespace kivo {

EngineStagedOutput::EngineStagedOutput(const QUrl& source, OutputNamer::Naming naming)
    : m_source(source)
    , m_naming(std::move(naming))
    , m_target(engineOutputTarget(m_source, m_naming))
    , m_work(m_target.parent_path(), m_target)
    , m_path(m_work.path() / m_target.filename())
{
}

QUrl EngineStagedOutput::place() const
{
    return OutputPlacer::place(engineFileUrl(m_path), m_source, m_naming);
}

}
