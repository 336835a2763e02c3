/* A Bluetooth adapter for `quomc scan`, preloaded in front of libbluetooth: two devices answer
 * the inquiry, a robot's board and a phone. */
#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char *const kNames[] = {"Vimbo-0B81", "Pocket Phone"};
enum { kDevices = 2 };

int hci_get_route(bdaddr_t *address) {
  (void)address;
  return 0;
}

int hci_open_dev(int device) {
  (void)device;
  return dup(STDIN_FILENO); /* any descriptor that quomc may close */
}

int hci_inquiry(int device, int length, int most, const uint8_t *access, inquiry_info **found,
                long flags) {
  int i;
  (void)device, (void)length, (void)access, (void)flags;
  if (most < kDevices) {
    return -1;
  }
  memset(*found, 0, sizeof(inquiry_info) * kDevices);
  for (i = 0; i < kDevices; i++) {
    bdaddr_t address = {{0x81, 0x0B, 0x01, 0x19, 0x1E, (uint8_t)i}};
    (*found)[i].bdaddr = address;
  }
  return kDevices;
}

int hci_read_remote_name(int handle, const bdaddr_t *address, int length, char *name, int wait) {
  (void)handle, (void)wait;
  strncpy(name, kNames[address->b[5] % kDevices], (size_t)length);
  return 0;
}
