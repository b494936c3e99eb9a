// The page's elements, found once by their selectors.

/**
 * The element `selector` finds: the page holds each one it asks for.
 * @param {string} selector
 * @returns {HTMLElement}
 */
export const $ = (selector) => /** @type {HTMLElement} */ (document.querySelector(selector));

/**
 * An input or select element, by its selector.
 * @param {string} selector
 * @returns {HTMLInputElement}
 */
export const field = (selector) => /** @type {HTMLInputElement} */ (document.querySelector(selector));

// What the page shows of the count, and where it says it went wrong.
export const progress = $('#progress');

/**
 * Says that something went wrong in the page, in place of the count.
 * @param {string} message
 */
export function fault(message) {
  progress.textContent = `Something went wrong in this page: ${message}`;
  document.documentElement.dataset.fault = message;
}
