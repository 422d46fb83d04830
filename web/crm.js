// Customers and staff notifications: the "crm" screen (`renderCrm`), the customer picker and the
// notification feed that every render ticks (`notifyTick`).
