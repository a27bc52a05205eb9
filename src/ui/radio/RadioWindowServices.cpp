/*
 * Makes the shared services on first use and never destroys them.
 */
#include "ui/radio/RadioWindowServices.h"

namespace vesk {

RadioWindowServices& RadioWindowServices::shared()
{
    static RadioWindowServices* services = new RadioWindowServices;
    return *services;
}

} // namespace vesk
