/*
 * Starts the application and returns its result as the exit code.
 */
#include "KivoVeskApp/Shell/VeskApplicationMain.h"

int main(int argc, char** argv)
{
    return kivo::runApplication(argc, argv);
}
