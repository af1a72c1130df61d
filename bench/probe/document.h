// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef DOCUMENT_H
#define DOCUMENT_H

#include <QString>

namespace probe {

// Writes the opening table and the result tables into the document, each
// between its own pair of markers, so that the notes around them stay:
//   <!-- summary --> ... <!-- /summary -->   <!-- results --> ... <!-- /results -->
// A document without the markers gets them: the summary just before the
// results, the results at the end.
bool writeDocument(const QString &path, const QString &summary, const QString &tables);

} // namespace probe

#endif // DOCUMENT_H
