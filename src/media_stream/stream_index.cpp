#include "media_stream/stream_index.hpp"

#include <algorithm>

#include "core/hash.hpp"
#include "core/json.hpp"

namespace zode {

Result<Index> parse_index(std::string_view text) {
    json::Value value = ZODE_TRY(json::parse_strict(text));
    auto record = ZODE_TRY(json::RecordReader::open(
        value, {"schema", "artifact", "length", "sha256", "chunk_size", "chunks"}, json::UnknownKeys::Refuse));
    Index index;
    index.schema = ZODE_TRY(record.u32("schema"));
    index.artifact = ZODE_TRY(record.string("artifact"));
    index.length = ZODE_TRY(record.u64("length"));
    index.sha256 = ZODE_TRY(record.string("sha256"));
    index.chunk_size = ZODE_TRY(record.u64("chunk_size"));
    index.chunks = ZODE_TRY(record.string_list("chunks"));
    return index;
}

Status check_index(const Index& index, std::string_view artifact, const SignedTargetInfo& video) {
    if (index.schema != 1 || index.artifact != artifact || index.length != video.length ||
        index.sha256 != video.sha256 || index.length < 1 || index.length > kVideoDownloadLimit ||
        index.chunk_size != kStreamBlockSize)
        return fail("Индекс потока не соответствует подписанному видео");
    if (index.chunks.size() != block_count(index.length) || !std::ranges::all_of(index.chunks, is_sha256_hex))
        return fail("Неверные хеши блоков видео");
    return {};
}

}  // namespace zode
