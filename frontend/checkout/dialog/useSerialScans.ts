/**
 * The serial scanner's codes while `active`. A subscription that arrives
 * after the dialog closed is ended at once.
 */
export { useBarcodeScanned as useSerialScans } from "../../shared/useBarcodeScanned";
