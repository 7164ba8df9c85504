#pragma once

#include "KivoActions/Shelf/ShelfPreviewLoader.h"

namespace kivo {

// The shelf's readers as the program installs them: pictures through the
// family's image reader (a PDF's first page through the PDF engines, a movie's
// first frame through the movie reader), a PDF's page count through the PDF
// engines and a movie's duration through the media engines. The shelf calls them off the
// main thread; a file they cannot read answers none.
ShelfPreviewLoader::Sources veskShelfPreviewSources();

}
