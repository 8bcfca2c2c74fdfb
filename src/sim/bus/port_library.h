// The port-I/O library as the simulated PC knows it: a module recognised by its file's
// content (the stand-in the program carries), whose Inport, Outport, InportW, OutportW
// reach the port bus and whose GetLastState says whether port access works: always on
// the 9x family; on the NT family only while the "zntport" service runs from a driver
// file of ours. The service starts only from such a file.
#pragma once

namespace sim {

class Machine;

void DefinePortLibrary(Machine& machine);

} // namespace sim
