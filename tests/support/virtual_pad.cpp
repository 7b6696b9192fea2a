// The tests' virtual gamepad (see virtual_pad.h).
#include "support/virtual_pad.h"

#include <gtest/gtest.h>

namespace test_support {

// Attaches a virtual joystick to SDL and keeps it open, as the input setters work through the open
// handle. Each setter stages a state and then updates the joysticks, which is when SDL applies it.
// Rumble comes back through a callback that finds the object by the address given here, so the
// object must stay in place while attached. A failed attach or open is recorded as a test failure
// but does not stop the test.
VirtualPad::VirtualPad(uint16_t vendor, uint16_t product, const char* name, bool gyro) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.vendor_id = vendor;
  desc.product_id = product;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = name;
  desc.userdata = this;
  desc.Rumble = on_rumble;
  static const SDL_VirtualJoystickSensorDesc kGyro = {SDL_SENSOR_GYRO, 100.0f};
  if (gyro) {
    desc.nsensors = 1;
    desc.sensors = &kGyro;
  }
  id_ = SDL_AttachVirtualJoystick(&desc);
  EXPECT_NE(id_, 0u) << SDL_GetError();
  joystick_ = SDL_OpenJoystick(id_);
  EXPECT_NE(joystick_, nullptr) << SDL_GetError();
}

VirtualPad::~VirtualPad() { detach(); }

// Closes the handle before removing the device. Clearing both fields makes a second call do
// nothing, such as the destructor's after an explicit detach.
void VirtualPad::detach() {
  if (joystick_) SDL_CloseJoystick(joystick_);
  joystick_ = nullptr;
  if (id_) SDL_DetachVirtualJoystick(id_);
  id_ = 0;
}

std::string VirtualPad::guid() const {
  // A GUID is 16 bytes: 32 hexadecimal digits and the terminator.
  char text[33];
  SDL_GUIDToString(SDL_GetJoystickGUIDForID(id_), text, sizeof text);
  return text;
}

void VirtualPad::button(SDL_GamepadButton b, bool down) {
  SDL_SetJoystickVirtualButton(joystick_, b, down);
  SDL_UpdateJoysticks();
}

void VirtualPad::axis(SDL_GamepadAxis a, int16_t value) {
  SDL_SetJoystickVirtualAxis(joystick_, a, value);
  SDL_UpdateJoysticks();
}

void VirtualPad::gyro(float x, float y, float z) {
  const float data[3] = {x, y, z};
  SDL_SendJoystickVirtualSensorData(joystick_, SDL_SENSOR_GYRO, SDL_GetTicksNS(), data, 3);
  SDL_UpdateJoysticks();
}

bool SDLCALL VirtualPad::on_rumble(void* self, Uint16 low, Uint16 high) {
  auto* pad = static_cast<VirtualPad*>(self);
  pad->rumble_low = low;
  pad->rumble_high = high;
  ++pad->rumble_calls;
  // True tells SDL that the rumble was carried out.
  return true;
}

}  // namespace test_support
