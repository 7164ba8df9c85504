/*
 * Runs the start-up clean-ups, office pipes before the journal's stages.
 */
#include "KivoEngines/EngineStartSweep.h"

#include "KivoEngines/Document/DocumentOfficeRun.h"
#include "Platform/StagingJournal.h"

namespace kivo {

void sweepAbandonedWork()
{
    documentOfficeRemoveAbandonedPipes();
    StagingJournal::recoverAbandoned();
}

}
