// Run by the build after the message headers are generated: the checksums and
// the wire sizes must be those of the simulator's package, or no node of it
// would accept our messages. Exits 1 (failing the build) on any difference.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <brantel_legged_msgs/MotorCmd.h>
#include <brantel_legged_msgs/MotorState.h>

namespace {

template <class Msg>
bool check(const char *type, const char *md5, uint32_t wireBytes) {
    namespace mt = ros::message_traits;
    const uint32_t length = ros::serialization::serializationLength(Msg());
    bool ok = true;
    if (std::strcmp(mt::DataType<Msg>::value(), type) != 0) {
        std::printf("[ERROR] message type %s, expected %s\n", mt::DataType<Msg>::value(), type);
        ok = false;
    }
    if (std::strcmp(mt::MD5Sum<Msg>::value(), md5) != 0) {
        std::printf("[ERROR] %s checksum %s, expected %s\n", type, mt::MD5Sum<Msg>::value(), md5);
        ok = false;
    }
    if (!mt::IsFixedSize<Msg>::value || length != wireBytes) {
        std::printf("[ERROR] %s takes %u bytes on the wire, expected %u\n", type, length,
                    wireBytes);
        ok = false;
    }
    return ok;
}

}  // namespace

int main() {
    const bool cmdOk = check<brantel_legged_msgs::MotorCmd>("brantel_legged_msgs/MotorCmd",
                                                            "bbb3b7d91319c3a1b99055f0149ba221", 33);
    const bool stateOk = check<brantel_legged_msgs::MotorState>(
        "brantel_legged_msgs/MotorState", "94c55ee3b7852be2bd437b20ce12a254", 38);
    return cmdOk && stateOk ? 0 : 1;
}
