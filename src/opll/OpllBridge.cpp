#include "opll/OpllBridge.hpp"

namespace quorv {

void OpllBridge::init(uint32_t, uint32_t) {}
void OpllBridge::release() {}
void OpllBridge::reset() {}
void OpllBridge::writeAddress(uint8_t) {}
void OpllBridge::writeData(uint8_t) {}
void OpllBridge::render(int16_t*, uint32_t) {}

}  // namespace quorv
