// A look at the input waiting for the program while long work runs on the
// user-interface thread (a dataset filtering record by record): did the user
// press Escape? Only that key press is taken; every other waiting key press,
// mouse click or wheel turn stays queued, in its order, for when the work is
// done.
#pragma once

// True when an Escape key press was waiting (it and its release are taken
// out of the queue).
bool TakeWaitingEscapeKey();

// Drops the keys and clicks waiting for the program: made while it could not
// answer (a record another process held), they were meant for what the
// screen showed then, not for what it shows now.
void DropWaitingInput();
