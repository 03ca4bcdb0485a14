#pragma once
// Texts of the operations and administration screens: the publish command a build
// machine runs, the short number and id forms of the tables, and the audit log's action
// labels. Pure functions; any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace zg::features::developer {

// One word for a POSIX shell: the text inside single quotes, every ' written as '\''. The
// shell reads it back as exactly the text, blanks, $, backticks and backslashes included.
std::string shellQuote(std::string_view text);

// The zgadmin command line of the upload card. The game id and the <…> placeholders are
// quoted, so a copied command passes them as they stand (a bare < or > would be read as
// a redirection) and a placeholder replaced between its quotes stays one word.
std::string publishCommand(std::string_view gameId);

// 1234 → "1234", 12345 → "12.3k", 2500000 → "2.5M", 3.5 → "3.5", 42.0 → "42".
std::string compactNumber(double value);

// The id itself up to 13 bytes, else its first 13 bytes and "…".
std::string shortId(std::string_view id);

// "org" → "Studio"; otherwise '-', '.' and '_' become blanks and an ASCII first letter
// is upper-cased ("leaderboards.set" → "Leaderboards set").
std::string humanizeKey(std::string_view key);

// The label of an audit action: the known actions' own labels, otherwise the action
// without a leading "dev." humanised ("dev.modes.reset" → "Modes reset").
std::string auditActionLabel(std::string_view action);

// "Release " + the first 8 bytes of the rolled-back id + "… is no longer served."
std::string rollbackMessage(std::string_view releaseId);

// The second line of a build row: the id (cut to 8 bytes and "…") and the file count.
std::string buildCaption(std::string_view buildId, std::int64_t fileCount);

// A credential name the dialog accepts: some byte other than blank and tab, at most 64
// bytes with its blanks.
bool credentialNameAccepted(std::string_view name);

// True when the text holds nothing but blanks and tabs (the empty text included).
bool blankText(std::string_view text);

// A metadata or data text worth a line of its own: not empty, "{}" or "null".
bool showsJson(std::string_view json);

} // namespace zg::features::developer
