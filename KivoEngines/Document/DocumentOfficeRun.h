#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kivo {

// LibreOffice turns a Word 97 file into HTML. Its whole run (the copy of the
// source, the HTML, a profile of its own and its temporary files) lives in a
// work folder in the app's private state, never beside the user's files: a
// LibreOffice that outlives a cancel or a killed app has nowhere of the
// user's to write into, and what it leaves is removed at the next start or
// by the next run. A profile of its own also keeps it from reading or
// changing the user's, and keeps two conversions at once apart (LibreOffice
// hands a run to the instance already using a profile). Throws
// EngineToolError, CancelledError, or std::runtime_error when LibreOffice is
// missing; the filesystem's error when the private state takes no folder.
QByteArray documentOfficeToHtml(const std::filesystem::path& office, const std::vector<std::uint8_t>& bytes);

// LibreOffice's single-instance pipe for the profile at the URL `profile`: a
// socket in the system's temporary folder (whatever TMPDIR says), named by
// the user and a digest of the profile's address. LibreOffice leaves it there
// when it does not end normally; the profile is a run's own, so the socket
// is too, and the run removes it.
std::filesystem::path documentOfficePipe(const QString& profile);

// Removes the pipe sockets of the runs whose work folders are in the work
// area (an app killed while LibreOffice ran leaves both), before the start's
// sweep or the next run removes the folders and, with them, what names the
// sockets. A live run loses nothing by it: LibreOffice keeps listening on
// its socket, and only another LibreOffice of the same profile, which there
// never is, would look for it by name.
void documentOfficeRemoveAbandonedPipes();

// The folder of the private state that holds the runs' work folders.
std::filesystem::path documentOfficeWorkArea();

}
