#include "playout_door.h"

#include <algorithm>

namespace kem::ctl {

PlayoutDoor::PlayoutDoor(encoder::TextReading reading, Send send, Taken taken, DoorLimits limits)
    : reading_(std::move(reading)),
      send_(std::move(send)),
      taken_(std::move(taken)),
      limits_(limits),
      // TitleResend holds the text; the item with its artist and title is current_.
      resend_([this](const std::string&) { return send_(current_); }),
      tokens_(limits.burst) {}

PlayoutDoor::Source& PlayoutDoor::source(DoorSource id) {
    auto found = sources_.find(id);
    if (found == sources_.end())
        found =
            sources_.emplace(id, Source{{}, PlayoutParser(reading_), {}, true, std::nullopt, {}})
                .first;
    return found->second;
}

std::string PlayoutDoor::take(DoorSource id, const std::string& sender, std::string_view bytes,
                              End end, Clock::time_point now) {
    Source& from = source(id);
    if (from.atStart && !bytes.empty()) {
        from.atStart = false;
        if (const std::optional<encoder::ByteOrderMark> mark = encoder::byteOrderMark(bytes)) {
            from.named = mark->encoding;
            bytes.remove_prefix(mark->length);
        }
    }
    const std::optional<encoder::TextEncoding> encoding = from.named ? from.named : reading_.forced;
    std::optional<encoder::TextEncoding> lineEncoding = from.named;
    std::string decoded;
    if (encoding && encoder::isUtf16(*encoding)) {
        // A TCP segment may end in the middle of a unit; a datagram's end ends the text.
        std::string units = std::move(from.halfUnit) + std::string(bytes);
        from.halfUnit.clear();
        if (end == End::Stream && units.size() % 2 != 0) {
            from.halfUnit = units.substr(units.size() - 1);
            units.pop_back();
        }
        decoded = encoder::utf16AsUtf8(units, *encoding);
        bytes = decoded;
        lineEncoding = encoder::TextEncoding::Utf8;
    }
    if (end != End::Stream) {
        from.atStart = true;
        from.named.reset();
    }
    std::string answers;
    const auto line = [&](const PlayoutLineReader::Line& read) {
        PlayoutAnswer answer = PlayoutAnswer::BadValue;
        if (!read.tooLong) {
            const bool waited = from.parser.waiting();
            PlayoutParser::Result result = from.parser.take(read.text, lineEncoding);
            answer = result.answer;
            for (PlayoutItem& item : result.items)
                offer(std::move(item));
            if (!waited && from.parser.waiting())
                from.lonePartSince = now;
        }
        if (taken_)
            taken_(sender, read.text, answer);
        answers += static_cast<char>(answer);
        answers += "\r\n";
    };
    from.reader.feed(bytes, line);
    if (end == End::Datagram)
        from.reader.finish(line);
    else if (end == End::CutDatagram)
        from.reader.abandon(line);
    pump(now);
    return answers;
}

void PlayoutDoor::forget(DoorSource id, Clock::time_point now) {
    const auto found = sources_.find(id);
    if (found == sources_.end())
        return;
    if (std::optional<PlayoutItem> lone = found->second.parser.flush())
        offer(std::move(*lone));
    sources_.erase(found);
    pump(now);
}

bool PlayoutDoor::midLine(DoorSource id) const {
    const auto found = sources_.find(id);
    return found != sources_.end() && found->second.reader.midLine();
}

void PlayoutDoor::offer(PlayoutItem item) {
    pending_ = std::move(item);
}

void PlayoutDoor::refill(Clock::time_point now) {
    while (tokens_ < limits_.burst && now >= nextToken_) {
        ++tokens_;
        nextToken_ += limits_.refill;
    }
}

void PlayoutDoor::pump(Clock::time_point now) {
    refill(now);
    if (!pending_ || tokens_ == 0)
        return;
    if (tokens_ == limits_.burst)
        nextToken_ = now + limits_.refill;
    --tokens_;
    current_ = std::move(*pending_);
    pending_.reset();
    resend_.take(current_.text, now);
}

void PlayoutDoor::poll(Clock::time_point now) {
    for (auto& [id, from] : sources_) {
        if (from.parser.waiting() && now >= from.lonePartSince + limits_.pairWait) {
            if (std::optional<PlayoutItem> lone = from.parser.flush())
                offer(std::move(*lone));
        }
    }
    pump(now);
    resend_.poll(now);
}

std::optional<PlayoutDoor::Clock::time_point> PlayoutDoor::due() const {
    std::optional<Clock::time_point> next = resend_.due();
    const auto sooner = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
    if (pending_)
        sooner(nextToken_);
    for (const auto& [id, from] : sources_) {
        if (from.parser.waiting())
            sooner(from.lonePartSince + limits_.pairWait);
    }
    return next;
}

}  // namespace kem::ctl
