// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "document.h"

#include <QFile>
#include <QLatin1Char>

namespace probe {

namespace {

// Swaps the text between a pair of HTML comment markers for new tables and carries over what
// stands outside them. writeDocument loads the whole file into a string, updates the results
// block, then the summary block, and writes the string back over the file. The results come first
// because a new summary block is placed by the results marker.
QString begin(const QString &block)
{
    return QStringLiteral("<!-- %1 -->").arg(block);
}

QString end(const QString &block)
{
    return QStringLiteral("<!-- /%1 -->").arg(block);
}

QString marked(const QString &block, const QString &text)
{
    return begin(block) + QLatin1Char('\n') + text + QLatin1Char('\n') + end(block);
}

// Replaces what stands between the block's markers; false when the document
// has no such block.
bool replaceBlock(QString *document, const QString &block, const QString &text)
{
    const int from = document->indexOf(begin(block));
    const int to = document->indexOf(end(block));
    // A lone or reversed pair counts as no block.
    if (from < 0 || to <= from)
        return false;
    // The span covers both markers too, since marked() writes them again.
    document->replace(from, to + end(block).size() - from, marked(block, text));
    return true;
}

} // namespace

bool writeDocument(const QString &path, const QString &summary, const QString &tables)
{
    QString document;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        document = QString::fromUtf8(file.readAll());
    file.close();
    if (!replaceBlock(&document, QStringLiteral("results"), tables))
        document += QStringLiteral("# Benchmark\n\n") + marked(QStringLiteral("results"), tables)
                + QLatin1Char('\n');
    if (!replaceBlock(&document, QStringLiteral("summary"), summary)) {
        // The results marker is certain to be there: the step above either found that block or
        // appended it.
        const int results = document.indexOf(begin(QStringLiteral("results")));
        document.insert(results,
                        marked(QStringLiteral("summary"), summary) + QStringLiteral("\n\n"));
    }
    return file.open(QIODevice::WriteOnly) && file.write(document.toUtf8()) >= 0;
}

} // namespace probe
