/*
 * Cuts a font file down to the glyphs a document needs and reads whether its licence allows
 * embedding. Both public subset functions describe what to keep through a callback and share one
 * helper that runs HarfBuzz and releases its objects. One selects by glyph id and reports the new
 * ids, the other selects by character and keeps the text shaping data. A refusal at any stage
 * leaves the returned font empty.
 */
#include "pdf/FontSubset.h"

#include <hb-subset.h>
#include <hb.h>

#include <functional>

namespace brevant::FontSubset {

namespace {

// Runs the subsetter on the face with the input `configure` sets up; `mapped` sees the
// plan's old-to-new glyph map before the subset is made.
QByteArray subset(const QByteArray& bytes, int index, const std::function<void(hb_subset_input_t*)>& configure,
                  const std::function<void(const hb_map_t*)>& mapped = {})
{
    // The blob borrows the bytes without copying them, so `bytes` must stay alive and unchanged
    // while the face is in use. Destroying the blob just afterwards drops this function's
    // reference; the face holds its own.
    hb_blob_t* blob =
        hb_blob_create(bytes.constData(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, unsigned(index));
    hb_blob_destroy(blob);
    QByteArray program;
    if (hb_subset_input_t* input = hb_subset_input_create_or_fail()) {
        configure(input);
        if (hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face, input)) {
            // The map belongs to the plan and goes away with it, so the callback must copy what it
            // needs. It runs before the plan is executed and is therefore filled even when
            // execution fails.
            if (mapped)
                mapped(hb_subset_plan_old_to_new_glyph_mapping(plan));
            if (hb_face_t* made = hb_subset_plan_execute_or_fail(plan)) {
                hb_blob_t* out = hb_face_reference_blob(made);
                unsigned length = 0;
                const char* data = hb_blob_get_data(out, &length);
                // This copies the data, which belongs to the blob released on the next line.
                program = QByteArray(data, qsizetype(length));
                hb_blob_destroy(out);
                hb_face_destroy(made);
            }
            hb_subset_plan_destroy(plan);
        }
        hb_subset_input_destroy(input);
    }
    hb_face_destroy(face);
    return program;
}

} // namespace

bool restricted(const QByteArray& bytes, int index)
{
    hb_blob_t* blob =
        hb_blob_create(bytes.constData(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, unsigned(index));
    hb_blob_destroy(blob);
    hb_blob_t* os2 = hb_face_reference_table(face, HB_TAG('O', 'S', '/', '2'));
    unsigned length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(hb_blob_get_data(os2, &length));
    // The embedding permissions are a big-endian 16-bit number at byte 8 of the table. A missing
    // or shorter table reads as 0, which counts as not restricted.
    const unsigned fsType = length >= 10 ? unsigned(data[8]) << 8 | data[9] : 0;
    hb_blob_destroy(os2);
    hb_face_destroy(face);
    // The low four bits are compared as a whole: 0x0002 alone is restricted, while 0x0006 also
    // grants a milder permission and passes. The bitmap-only bit 0x0200 is enough by itself.
    return (fsType & 0x000f) == 0x0002 || (fsType & 0x0200);
}

Glyphs forPdf(const QByteArray& bytes, int index, const QList<quint32>& glyphs, bool keepGlyphIds)
{
    Glyphs out;
    // Filled with zeros first, so a subset refused before its plan exists still gives one entry
    // for each glyph asked for.
    out.newGlyphs = QList<quint32>(glyphs.size(), 0);
    out.font = subset(
        bytes, index,
        [&](hb_subset_input_t* input) {
            hb_set_t* set = hb_subset_input_glyph_set(input);
            for (quint32 g : glyphs)
                hb_set_add(set, g);
            hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
            for (const char* tag :
                 {"GSUB", "GPOS", "GDEF", "kern", "morx", "mort", "BASE", "JSTF", "DSIG", "MATH", "cmap", "name"})
                hb_set_add(drop, hb_tag_from_string(tag, 4));
            // Without retained ids the kept glyphs are numbered afresh: simple glyphs 40 and 97
            // become 1 and 2 after .notdef. With them, 40 stays 40 and the gaps remain as empty
            // glyphs.
            hb_subset_input_set_flags(input, keepGlyphIds ? HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_RETAIN_GIDS
                                                          : HB_SUBSET_FLAGS_NO_HINTING);
        },
        [&](const hb_map_t* map) {
            for (qsizetype i = 0; i < glyphs.size(); ++i) {
                const hb_codepoint_t g = hb_map_get(map, glyphs[i]);
                out.newGlyphs[i] = g == HB_MAP_VALUE_INVALID ? 0 : g;
            }
        });
    return out;
}

QByteArray forCharacters(const QByteArray& bytes, int index, const QList<char32_t>& characters)
{
    return subset(bytes, index, [&](hb_subset_input_t* input) {
        hb_set_t* set = hb_subset_input_unicode_set(input);
        for (char32_t c : characters)
            hb_set_add(set, hb_codepoint_t(c));
        // Every name, the typographic family among them: a reader that finds fonts by
        // their names (fontconfig) knows a face of a larger family only by that one.
        hb_set_add_range(hb_subset_input_set(input, HB_SUBSET_SETS_NAME_ID), 0, 0x7fff);
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    });
}

} // namespace brevant::FontSubset
