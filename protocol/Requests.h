#pragma once

// The two fixed requests of the line and the line settings each one is sent under.
// Both frames carry their own check bytes: the station computes none.

namespace quorvane {

// DL/T 645-1997 read of data identifier 9010 (total forward active energy) to the broadcast
// address 999999999999, after a four-byte FE wake-up preamble; 18 bytes.
inline constexpr char MeterRequestFrame[] = "FEFEFEFE6899999999999968010243C36F16";

// Modbus RTU: slave 3, function 3, registers 0035h and 0036h, CRC D5 E7 (low byte first); 8 bytes.
inline constexpr char TempRequestFrame[] = "030300350002D5E7";

// Meters: 1200 baud, even parity, 8 data bits, 1 stop bit. Also the settings the port opens with.
inline constexpr char MeterLineSettings[] = "1200,e,8,1";

// Temperature module: 9600 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr char TempLineSettings[] = "9600,n,8,1";

} // namespace quorvane
