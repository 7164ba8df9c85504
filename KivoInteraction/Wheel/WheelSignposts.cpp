/*
 * Builds the log on first use, thread-safely, then returns it.
 */
#include "KivoInteraction/Wheel/WheelSignposts.h"

namespace kivo {

const SignpostLog& wheelSignpostLog()
{
    static const SignpostLog log("org.kivo.KivoInteraction", "Wheel");
    return log;
}

}
