#pragma once

#include <QString>

namespace vantrel::app {

// The one rule for every file name a save derives from a certificate, an object, an input file or
// an engine reply. In order:
//  0. bidirectional controls (U+202A...U+202E, U+2066...U+2069, U+200E, U+200F, U+061C) and
//     zero-width characters (U+200B...U+200D, U+2060, U+FEFF) are dropped;
//  1. white space, line ends and control characters are trimmed at both ends;
//  2. every "*" becomes the word "wildcard" ("*.example.com" gives "wildcard.example.com");
//  3. every slash, backslash, colon, question mark, double quotation mark, less-than and
//     greater-than sign and vertical bar, and every control character left inside, becomes "-";
//  4. a run of dots becomes one dot, and dots at the start are dropped, so the name is never ".",
//     "..", a hidden file or a path step;
//  5. white space is trimmed again; when nothing is left, or only the dashes of step 3 and white
//     space (the name held only characters a file name cannot hold), the name is "certificate";
//  6. a name longer than 200 bytes of UTF-8 is cut at a character boundary before its last
//     extension (kept when it is at most 16 characters), which leaves room under the 255-byte limit
//     of Linux file systems for a numbered variant.
// The result is never empty and holds no path separator, so folder + "/" + name stays in the
// folder. Applying the rule to its own result changes nothing.
QString safeFileName(const QString& name);

// The lighter rule for the proposed name of an exported report, whose base name the user typed
// (a host, a DNS name) or a tool built: only what Linux needs, so "example.com:8443 TLS report"
// keeps its colon. Steps 0, 1, 4, 5 and 6 of safeFileName, with step 3 limited to the slash and
// control characters, and "report" for an empty result. The panel adds "." and the format's
// extension.
QString safeReportBaseName(const QString& name);

// A name or host as menus and lists show it: step 0 of safeFileName, and control characters
// (tabs and line ends among them) dropped as well, so nothing in it reorders, hides or pushes
// aside what the user reads. The stored text keeps every character.
QString shownText(const QString& text);

// The name without its last extension: "site.crt.b64" gives "site.crt"; a name whose only dot is
// its first character, or that has none, is returned unchanged.
QString withoutLastExtension(const QString& name);

} // namespace vantrel::app
