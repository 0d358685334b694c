#include "door_keeper.h"

#include <algorithm>

namespace kem::ctl {
namespace {

// The rest of `bytes` past its first line when that line is "TOKEN=" and `token`; nothing
// otherwise. Every byte of the token is looked at, whatever the first wrong one, so that the
// time taken tells a guesser nothing.
std::optional<std::string_view> pastToken(std::string_view bytes, std::string_view token) {
    const auto end = bytes.find_first_of("\r\n");
    const std::string_view line = bytes.substr(0, end);
    if (!line.starts_with(kTokenCommand))
        return std::nullopt;
    const std::string_view given = line.substr(kTokenCommand.size());
    unsigned char differs = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i)
        differs |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : ~token[i]));
    if (differs != 0)
        return std::nullopt;
    return end == std::string_view::npos ? std::string_view{} : bytes.substr(end);
}

}  // namespace

DoorPeer doorPeer(std::optional<IpAddress> address, std::string host, std::string_view port) {
    DoorPeer peer{address, std::move(host), {}};
    peer.text = (peer.host.find(':') != std::string::npos ? "[" + peer.host + "]" : peer.host) +
                ":" + std::string(port);
    peer.overIpv4 = address && isIpv4Mapped(*address);
    return peer;
}

bool ReportPace::tellNow(Clock::time_point now) {
    // A count held back goes first, in its summary.
    if (since_ && (now < *since_ + every_ || held_ != 0)) {
        ++held_;
        return false;
    }
    since_ = now;
    return true;
}

std::optional<std::size_t> ReportPace::summary(Clock::time_point now) {
    if (held_ == 0 || !since_ || now < *since_ + every_)
        return std::nullopt;
    const std::size_t count = held_;
    held_ = 0;
    // A summary starts the next while: what follows within it is counted again.
    since_ = now;
    return count;
}

DoorKeeper::DoorKeeper(const DoorSenders& senders, PlayoutDoor& door, const DoorNotices& notices,
                       Now now)
    : senders_(senders),
      door_(door),
      notices_(notices),
      now_(std::move(now)),
      refused_(door.limits().reportEvery),
      closed_(door.limits().reportEvery) {}

std::optional<DoorNotice> DoorKeeper::refusal(const DoorPeer& peer, bool tcp) const {
    if (!peer.address)
        return DoorNotice::Refused;
    const IpAddress& address = *peer.address;
    // "This machine" is where the packet came in, never the address it claims: anyone on the
    // link can write ::ffff:127.0.0.1 into an IPv6 packet.
    if (isIpv4Mapped(address) != peer.overIpv4 || (isLoopback(address) && !peer.loopback))
        return DoorNotice::ForgedSource;
    if (!senders_.networks.allows(address))
        return DoorNotice::Refused;
    // A process of this machine over TCP: the system tells whose it is. A datagram carries no
    // account; the token stands for it.
    if (tcp && peer.loopback && peer.user != LocalUser::Owner && !senders_.otherLocalUsers)
        return DoorNotice::OtherUser;
    return std::nullopt;
}

void DoorKeeper::refuse(DoorNotice why, const DoorPeer& peer) {
    if (refused_.tellNow(now_()))
        notices_({why, peer.host});
}

bool DoorKeeper::welcomes(const DoorPeer& peer) {
    if (const std::optional<DoorNotice> why = refusal(peer, true)) {
        refuse(*why, peer);
        return false;
    }
    if (!clients_.empty() && clients_.size() >= door_.limits().clients) {
        const auto quietest =
            std::ranges::min_element(clients_, {}, [](const DoorClient& c) { return c.heard; });
        close(quietest->id, DoorNotice::ClosedForRoom);
    }
    return door_.limits().clients > 0;
}

void DoorKeeper::add(platform::UniqueHandle socket, const DoorPeer& peer) {
    clients_.push_back({std::move(socket), nextId_++, peer.text, now_(), std::nullopt});
}

void DoorKeeper::takeDatagram(const DoorPeer& peer, std::string_view bytes, bool cut) {
    if (const std::optional<DoorNotice> why = refusal(peer, false)) {
        refuse(*why, peer);
        return;
    }
    if (senders_.token) {
        const std::optional<std::string_view> rest = pastToken(bytes, *senders_.token);
        if (!rest) {
            refuse(DoorNotice::NoToken, peer);
            return;
        }
        bytes = *rest;
    }
    (void)door_.take(kDatagramSource, peer.text, bytes,
                     cut ? PlayoutDoor::End::CutDatagram : PlayoutDoor::End::Datagram, now_());
}

std::string DoorKeeper::takeStream(DoorClient& client, std::string_view bytes) {
    const auto now = now_();
    std::string answers =
        door_.take(client.id, client.sender, bytes, PlayoutDoor::End::Stream, now);
    // Each line answered ends the wait for it; the bytes past it start the next line's time.
    if (!answers.empty()) {
        client.heard = now;
        client.lineSince.reset();
    }
    if (!door_.midLine(client.id))
        client.lineSince.reset();
    else if (!client.lineSince)
        client.lineSince = now;
    return answers;
}

std::chrono::milliseconds DoorKeeper::tend() {
    const auto now = now_();
    const DoorLimits& limits = door_.limits();
    door_.poll(now);
    std::vector<std::pair<DoorSource, DoorNotice>> over;
    for (const DoorClient& client : clients_) {
        if (client.lineSince && now - *client.lineSince >= limits.lineTime)
            over.emplace_back(client.id, DoorNotice::ClosedSlowLine);
        else if (now - client.heard >= limits.idle)
            over.emplace_back(client.id, DoorNotice::ClosedIdle);
    }
    for (const auto& [id, why] : over)
        close(id, why);
    if (const std::optional<std::size_t> count = refused_.summary(now))
        notices_({DoorNotice::RefusedSummary, {}, *count});
    if (const std::optional<std::size_t> count = closed_.summary(now))
        notices_({DoorNotice::ClosedSummary, {}, *count});

    auto until = now + std::chrono::seconds(1);
    if (const auto due = door_.due())
        until = std::min(until, *due);
    for (const DoorClient& client : clients_) {
        until = std::min(until, client.heard + limits.idle);
        if (client.lineSince)
            until = std::min(until, *client.lineSince + limits.lineTime);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now_());
    return std::chrono::milliseconds(
        std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 1000));
}

void DoorKeeper::readEach(const std::function<bool(DoorClient& client, std::size_t index)>& read) {
    std::vector<DoorSource> gone;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        if (!read(clients_[i], i))
            gone.push_back(clients_[i].id);
    }
    for (const DoorSource id : gone)
        drop(id);
}

void DoorKeeper::close(DoorSource id, DoorNotice why) {
    const auto found =
        std::ranges::find_if(clients_, [&](const DoorClient& client) { return client.id == id; });
    if (found == clients_.end())
        return;
    if (closed_.tellNow(now_()))
        notices_({why, found->sender});
    drop(id);
}

void DoorKeeper::drop(DoorSource id) {
    std::erase_if(clients_, [&](const DoorClient& client) { return client.id == id; });
    door_.forget(id, now_());
}

}  // namespace kem::ctl
