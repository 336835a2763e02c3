// The link that rConnect or rSetConnection makes.
#pragma once

namespace quomc {

// Stores fd in socket_num as the new link: it is open, and nothing about an older one counts.
void adopt_link(int fd);

}  // namespace quomc
