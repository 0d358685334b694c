#include "rds_readback.h"

#include <libv4l2rds.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace kem::test {
namespace {

// Block ids of struct v4l2_rds_data.
constexpr std::uint8_t kBlockIds[4] = {0, 1, 2, 3};  // A, B, C, D

struct Destroy {
    void operator()(v4l2_rds* handle) const { v4l2_rds_destroy(handle); }
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;  // lower case too: the format is upper case
}

}  // namespace

std::vector<RdsGroup> parseGroupLines(const std::string& text) {
    std::vector<RdsGroup> groups;
    std::istringstream lines(text);
    std::string line;
    std::size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        RdsGroup group{};
        bool good = line.size() == 19;
        for (std::size_t block = 0; good && block < 4; ++block) {
            for (std::size_t i = 0; i < 4; ++i) {
                const int digit = hexValue(line[block * 5 + i]);
                good = good && digit >= 0;
                group[block] = static_cast<std::uint16_t>(group[block] << 4 | (digit & 0xF));
            }
            good = good && (block == 3 || line[block * 5 + 4] == ' ');
        }
        if (!good)
            throw std::invalid_argument("line " + std::to_string(number) + " is no group: '" +
                                        line + "'");
        groups.push_back(group);
    }
    return groups;
}

Readback readBack(const std::vector<RdsGroup>& groups) {
    const std::unique_ptr<v4l2_rds, Destroy> handle(v4l2_rds_create(false));
    v4l2_rds& h = *handle;
    Readback out;
    for (std::size_t index = 0; index < groups.size(); ++index) {
        std::uint32_t updated = 0;
        for (std::size_t block = 0; block < 4; ++block) {
            v4l2_rds_data data{};
            data.lsb = static_cast<std::uint8_t>(groups[index][block] & 0xFF);
            data.msb = static_cast<std::uint8_t>(groups[index][block] >> 8);
            data.block = kBlockIds[block];
            updated |= v4l2_rds_add(&h, &data);
        }
        if ((updated & V4L2_RDS_PS) != 0)
            out.ps.push_back({index, std::string(reinterpret_cast<const char*>(h.ps), 8)});
        if ((updated & V4L2_RDS_RT) != 0 && (h.valid_fields & V4L2_RDS_RT) != 0) {
            out.radioTexts.push_back({index,
                                      std::string(reinterpret_cast<const char*>(h.rt), h.rt_length),
                                      h.rt_ab_flag});
        }
        const v4l2_rds_group& group = *v4l2_rds_get_group(&h);
        if (group.group_id == 4 && group.group_version == 'A') {
            ReceivedClock clock;
            clock.group = index;
            clock.mjd = static_cast<std::uint32_t>((group.data_b_lsb & 0x03) << 15 |
                                                   group.data_c_msb << 7 | group.data_c_lsb >> 1);
            clock.hour =
                static_cast<unsigned>((group.data_c_lsb & 0x01) << 4 | group.data_d_msb >> 4);
            clock.minute =
                static_cast<unsigned>((group.data_d_msb & 0x0F) << 2 | group.data_d_lsb >> 6);
            const int size = group.data_d_lsb & 0x1F;
            clock.offsetHalfHours = (group.data_d_lsb & 0x20) != 0 ? -size : size;
            if ((updated & V4L2_RDS_TIME) != 0)
                clock.libraryTime = h.time;
            out.clocks.push_back(clock);
        }
    }
    const auto valid = [&h](std::uint32_t field) { return (h.valid_fields & field) != 0; };
    if (valid(V4L2_RDS_PI))
        out.pi = h.pi;
    if (valid(V4L2_RDS_PTY))
        out.pty = h.pty;
    if (valid(V4L2_RDS_TP))
        out.tp = h.tp;
    if (valid(V4L2_RDS_TA))
        out.ta = h.ta;
    if (valid(V4L2_RDS_MS))
        out.ms = h.ms;
    if (valid(V4L2_RDS_DI))
        out.di = h.di;
    out.afAnnounced = h.rds_af.announced_af;
    for (std::size_t i = 0; i < h.rds_af.size; ++i)
        out.afMHz.push_back(h.rds_af.af[i] / 1e6);
    out.afComplete = valid(V4L2_RDS_AF);
    if (valid(V4L2_RDS_RT))
        out.radioText = std::string(reinterpret_cast<const char*>(h.rt), h.rt_length);
    for (std::size_t i = 0; i < out.groupTypes.size(); ++i)
        out.groupTypes[i] = h.rds_statistics.group_type_cnt[i];
    out.groupErrors = h.rds_statistics.group_error_cnt;
    return out;
}

}  // namespace kem::test
