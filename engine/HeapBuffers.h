#pragma once

// Exports make and free buffers of a few megabytes for every page (a drawing, a picture's
// pixels, its mask, the encoded file). glibc maps such sizes on their own or gives them
// back to the system when they are freed, so each page faulted its memory in anew, which
// cost more than encoding the pixels. Once called, such buffers stay in the heap for reuse
// instead; the setting is process-wide and made once.
void KeepPageBuffersInHeap();
