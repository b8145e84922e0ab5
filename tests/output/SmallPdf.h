#pragma once
// Small PDF files written out by hand, object by object, with a correct cross-reference
// table: the pages, boxes, rotations, resources and content streams a test needs.
#include <QByteArray>
#include <QList>

#include <zlib.h>

namespace brevant::testing {

struct SmallPage {
    QByteArray content;
    // Entries of the page dictionary besides /Type, /Parent and /Contents.
    QByteArray entries = "/MediaBox [0 0 200 100]";
    // Entries of the content stream's dictionary besides /Length (a /Filter, say).
    QByteArray streamEntries;
};

// A file of the pages; `extra` objects are numbered from extraNumber(pages, 0) on, for
// the pages' entries to refer to. `treeEntries` go into the page tree node.
inline int extraNumber(qsizetype pages, int index) { return int(3 + 2 * pages + index); }

inline QByteArray smallPdf(const QList<SmallPage>& pages, const QList<QByteArray>& extra = {},
                           const QByteArray& treeEntries = {})
{
    QList<QByteArray> objects;
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (qsizetype i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " " + treeEntries
                   + " >>");
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const SmallPage& page = pages[i];
        objects.append("<< /Type /Page /Parent 2 0 R /Contents " + QByteArray::number(4 + 2 * i) + " 0 R "
                       + page.entries + " >>");
        objects.append("<< /Length " + QByteArray::number(page.content.size()) + " " + page.streamEntries
                       + " >>\nstream\n" + page.content + "\nendstream");
    }
    objects += extra;
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A stream object of `data` with its dictionary's other entries.
inline QByteArray streamObject(const QByteArray& data, const QByteArray& entries = {})
{
    return "<< /Length " + QByteArray::number(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// zlib-compressed bytes (/FlateDecode).
inline QByteArray deflated(const QByteArray& data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
             uLong(data.size()));
    out.resize(qsizetype(size));
    return out;
}

} // namespace brevant::testing
