#include "door_keeper.h"

#include <algorithm>

namespace kem::ctl {

DoorPeer doorPeer(std::optional<IpAddress> address, std::string host, std::string_view port) {
    DoorPeer peer{address, std::move(host), {}};
    peer.text = (peer.host.find(':') != std::string::npos ? "[" + peer.host + "]" : peer.host) +
                ":" + std::string(port);
    return peer;
}

bool RefusedSenders::firstTime(const std::string& address) {
    if (seen_.count(address) != 0 || seen_.size() >= kMaxRefusedRemembered)
        return false;
    seen_.insert(address);
    return true;
}

DoorKeeper::DoorKeeper(const AllowedSenders& allowed, PlayoutDoor& door, const DoorNotices& notices,
                       Now now)
    : allowed_(allowed), door_(door), notices_(notices), now_(std::move(now)) {}

bool DoorKeeper::allows(const DoorPeer& peer) {
    if (peer.address && allowed_.allows(*peer.address))
        return true;
    if (refused_.firstTime(peer.host))
        notices_(DoorNotice::Refused, peer.host);
    return false;
}

bool DoorKeeper::welcomes(const DoorPeer& peer) {
    if (!allows(peer))
        return false;
    if (clients_.size() >= door_.limits().clients) {
        if (crowded_.firstTime(peer.host))
            notices_(DoorNotice::TooManyClients, peer.text);
        return false;
    }
    return true;
}

void DoorKeeper::add(platform::UniqueHandle socket, const DoorPeer& peer) {
    clients_.push_back({std::move(socket), nextId_++, peer.text, now_()});
}

void DoorKeeper::takeDatagram(const DoorPeer& peer, std::string_view bytes, bool cut) {
    if (!allows(peer))
        return;
    (void)door_.take(kDatagramSource, peer.text, bytes,
                     cut ? PlayoutDoor::End::CutDatagram : PlayoutDoor::End::Datagram, now_());
}

std::string DoorKeeper::takeStream(DoorClient& client, std::string_view bytes) {
    client.heard = now_();
    return door_.take(client.id, client.sender, bytes, PlayoutDoor::End::Stream, client.heard);
}

std::chrono::milliseconds DoorKeeper::tend() {
    const auto now = now_();
    door_.poll(now);
    std::vector<DoorSource> idle;
    for (const DoorClient& client : clients_) {
        if (now - client.heard >= door_.limits().idle)
            idle.push_back(client.id);
    }
    for (const DoorSource id : idle)
        drop(id);

    auto until = now + std::chrono::seconds(1);
    if (const auto due = door_.due())
        until = std::min(until, *due);
    for (const DoorClient& client : clients_)
        until = std::min(until, client.heard + door_.limits().idle);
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

void DoorKeeper::drop(DoorSource id) {
    std::erase_if(clients_, [&](const DoorClient& client) { return client.id == id; });
    door_.forget(id, now_());
}

}  // namespace kem::ctl
