/*
 * Frees the two malloc-allocated texts of an item and passes its uses to the optional wear
 * counter.
 */
#include "script/object_descriptor.h"

#include <cstdlib>

SObjectDescriptor::SObjectDescriptor() = default;

SObjectDescriptor::~SObjectDescriptor()
{
    std::free(m_pszName);
    std::free(m_pszMesh);
}

bool SObjectDescriptor::RegisterUse(int32_t p_nUserInstanceId)
{
    if (!m_pWear)
        return false;
    return m_pWear->RegisterUse(p_nUserInstanceId, *this);
}
