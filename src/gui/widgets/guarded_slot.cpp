/*
 * Rethrows the captured exception to read its message; anything that is not a std::exception shows
 * as an unknown error.
 */
#include "gui/widgets/guarded_slot.h"

#include "gui/widgets/message_boxes.h"

#include <stdexcept>

void reportHandlerError(QWidget* owner, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        showErrorBox(owner, "Kirvo2", e.what());
    } catch (...) {
        showErrorBox(owner, "Kirvo2", "Unknown error");
    }
}
